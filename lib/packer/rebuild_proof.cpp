#include "packer/rebuild_proof.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "container/container_format.h"
#include "container/container_writer.h"
#include "converter/convert.h"
#include "base/memory_limit.h"
#include "packer/jpeg_packer.h"
#include "packer/jpeg_structure.h"

namespace {

// Packing again with another scan kept raw is tried this many times at most
// before the file is kept whole.
constexpr int32_t max_attempts = 8;

// Compares the rebuilt file with the original as the converter writes it.
struct comparison {
    const uint8_t* original;
    size_t size;
    size_t offset;      // bytes compared so far
    size_t difference;  // offset of the first byte that differs; SIZE_MAX while none does
};

void compare_piece(void* context, const uint8_t* bytes, size_t count) {
    comparison& c = *static_cast<comparison*>(context);
    if (c.difference == SIZE_MAX) {
        size_t common = c.offset < c.size ? c.size - c.offset : 0;
        if (common > count) common = count;
        if (std::memcmp(c.original + c.offset, bytes, common) != 0) {
            size_t i = 0;
            while (c.original[c.offset + i] == bytes[i]) ++i;
            c.difference = c.offset + i;
        } else if (common < count) {
            c.difference = c.offset + common;
        }
    }
    c.offset += count;
}

// Rebuilds the container and compares it with the file: -1 when the rebuild
// fails (the converter's message in report), else the length of the common
// prefix of the rebuild and the file; `same` when they are equal.
int64_t rebuild_and_compare(conversion_context& conversion, const uint8_t* container, size_t container_size,
                            const uint8_t* jpeg, size_t size, bool& same, pack_report& report) {
    clear_report(report);
    comparison compared{jpeg, size, 0, SIZE_MAX};
    jpeg_drain drain{compare_piece, &compared};
    conversion_result result = convert_container_to(conversion, container, container_size, drain);
    same = false;
    if (failed(result.verdict)) {
        refuse(report, problem_rebuild_failed, "%s", result.verdict.message);
        return -1;
    }
    if (compared.difference == SIZE_MAX) {
        same = compared.offset == size;
        return int64_t(compared.offset < size ? compared.offset : size);
    }
    return int64_t(compared.difference);
}

// The scan whose header or data hold byte `offset` (or the restart and end
// markers right after them); -1 when none does.
int64_t scan_at(const pack_result& packed, size_t offset) {
    for (size_t s = 0; s < packed.scans.size(); ++s) {
        if (offset >= packed.scans[s].begin && offset < packed.scans[s].end + 2) return int64_t(s);
    }
    return -1;
}

// Keeps the file whole, as it is: the container every file has. `why` says
// why the file could not be packed otherwise.
bool keep_whole_file(conversion_context& conversion, container_storage& storage, const uint8_t* jpeg, size_t size,
                     size_t& container_size, const char* why, pack_report& report,
                     pack_problem problem = problem_unsupported_layout) {
    size_t needed = whole_file_container_size(size);
    if (needed > largest_input_for(conversion.memory_limit)) {
        return refuse(report, problem_too_large,
                      "the file is too large: a conversion takes containers of at most %zu bytes (QEX_MEMORY_LIMIT "
                      "sets the memory limit)",
                      largest_input_for(conversion.memory_limit));
    }
    if (!make_container_room(storage, needed)) {
        return refuse(report, problem_too_large, "no memory for a container of %zu bytes", needed);
    }
    uint8_t* end = write_whole_file_container(storage.data, jpeg, size);
    size_t made = size_t(end - storage.data);
    pack_report failure;
    bool same = false;
    rebuild_and_compare(conversion, storage.data, made, jpeg, size, same, failure);
    if (!same) {
        return refuse(report, problem_rebuild_differs, "the file kept whole does not come back: %s", failure.message);
    }
    container_size = made;
    clear_report(report);
    std::snprintf(report.message, sizeof report.message, "%s", why);
    report.whole_file_problem = problem;
    return true;
}

}  // namespace

int64_t rebuild_container(conversion_context& conversion, const uint8_t* container, size_t container_size,
                          pack_report& report) {
    clear_report(report);
    conversion_result result = convert_container_from(conversion, container, container_size);
    if (failed(result.verdict)) {
        refuse(report, problem_rebuild_failed, "%s", result.verdict.message);
        return -1;
    }
    return result.jpeg_size;
}

size_t container_size_estimate(const uint8_t* jpeg, size_t size) {
    jpeg_structure structure;
    pack_report report;
    if (!read_jpeg_structure(jpeg, size, structure, report)) return whole_file_container_size(size);
    // A frame of more blocks than the file's bytes can code is kept whole
    // (pack_jpeg), and no container is larger than its rule allows.
    int64_t blocks = 0;
    for (int32_t c = 0; c < structure.frame.component_count; ++c) blocks += structure.frame.components[c].block_count;
    if (blocks > int64_t(packed_blocks_per_byte) * int64_t(size)) return whole_file_container_size(size);
    const size_t estimate = container_front_size(structure.header_size, structure.frame) +
                            container_tail_bound(structure.scans.size(), size - structure.trailing_begin) + size;
    return estimate < largest_container_of(size) ? estimate : largest_container_of(size);
}

bool pack_and_prove(conversion_context& conversion, container_storage& storage, const uint8_t* jpeg, size_t size,
                    size_t& container_size, pack_report& report) {
    container_size = 0;
    clear_report(report);
    if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        return refuse(report, problem_not_jpeg, "not a JPEG file: it does not start with a start-of-image marker");
    }
    if (size > largest_input_for(conversion.memory_limit)) {
        return refuse(report, problem_too_large,
                      "the file is too large: a conversion takes files of at most %zu bytes (QEX_MEMORY_LIMIT sets "
                      "the memory limit)",
                      largest_input_for(conversion.memory_limit));
    }
    pack_choices choices{};
    choices.cut_kept = cut_keep_all;
    choices.largest = largest_input_for(conversion.memory_limit);
    char why[pack_message_capacity];
    for (int32_t attempt = 0; attempt < max_attempts; ++attempt) {
        pack_result packed;
        pack_report failure;
        if (!pack_jpeg(jpeg, size, storage, packed, failure, &choices)) {
            return keep_whole_file(conversion, storage, jpeg, size, container_size, failure.message, report,
                                   failure.problem != problem_none ? failure.problem : problem_unsupported_layout);
        }
        bool same = false;
        int64_t common =
            rebuild_and_compare(conversion, storage.data, packed.container_size, jpeg, size, same, failure);
        if (common < 0) {
            // The coding of a scan cut off by the end of the file may need a
            // symbol its tables lack (a shorter end-of-band run): that scan
            // is kept raw.
            size_t last = packed.scans.size() - 1;
            if (packed.truncated && !packed.scans.empty() && !packed.scans[last].raw) {
                choices.raw_scans.resize(packed.scans.size());
                choices.raw_scans[last] = 1;
                choices.cut_kept = cut_keep_all;
                continue;
            }
            std::snprintf(why, sizeof why, "the rebuild failed: %.200s", failure.message);
            return keep_whole_file(conversion, storage, jpeg, size, container_size, why, report,
                                   problem_rebuild_failed);
        }
        if (same) {
            container_size = packed.container_size;
            report = packed.raw_reason;
            report.problem = problem_none;
            return true;
        }
        // A file cut short: the rebuild is kept up to where it parts from
        // the file, and the file's own bytes follow.
        if (packed.truncated && choices.cut_kept == cut_keep_all && size_t(common) >= packed.tail_floor) {
            choices.cut_kept = uint32_t(common);
            continue;
        }
        int64_t s = scan_at(packed, size_t(common));
        if (s >= 0 && !packed.scans[size_t(s)].raw) {
            choices.raw_scans.resize(packed.scans.size());
            choices.raw_scans[size_t(s)] = 1;
            choices.cut_kept = cut_keep_all;
            continue;
        }
        std::snprintf(why, sizeof why, "the rebuilt file differs from the original from byte %lld%s",
                      (long long)common, s >= 0 ? ", in a scan kept raw" : ", outside the scans");
        return keep_whole_file(conversion, storage, jpeg, size, container_size, why, report, problem_rebuild_differs);
    }
    return keep_whole_file(conversion, storage, jpeg, size, container_size,
                           "too many scans are coded differently by the rebuild", report, problem_rebuild_differs);
}
