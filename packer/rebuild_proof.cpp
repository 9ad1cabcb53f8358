#include "packer/rebuild_proof.h"

#include <cstdio>
#include <cstring>

#include "container/container_format.h"
#include "container/container_writer.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"

namespace {

// The largest file the converter can write into jpeg_buffer.
constexpr size_t max_rebuilt_size = size_t(converter_buffer_size) - 3;

// Packing again with another scan kept raw is tried this many times at most
// before the file is kept whole.
constexpr int32_t max_attempts = 8;

size_t common_prefix(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size) {
    size_t common = a_size < b_size ? a_size : b_size;
    size_t offset = 0;
    while (offset < common && a[offset] == b[offset]) ++offset;
    return offset;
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
bool keep_whole_file(const uint8_t* jpeg, size_t size, size_t& container_size, const char* why,
                     pack_report& report) {
    size_t needed = whole_file_container_size(size);
    if (needed > size_t(converter_buffer_size)) {
        return refuse(report, problem_too_large, "the file is too large: a container holds at most %d bytes",
                      converter_buffer_size);
    }
    uint8_t* end = write_whole_file_container(container_buffer, jpeg, size);
    size_t made = size_t(end - container_buffer);
    pack_report failure;
    int64_t rebuilt = rebuild_container(made, failure);
    if (rebuilt != int64_t(size) || std::memcmp(jpeg_buffer, jpeg, size) != 0) {
        return refuse(report, problem_rebuild_differs, "the file kept whole does not come back: %s", failure.message);
    }
    container_size = made;
    clear_report(report);
    std::snprintf(report.message, sizeof report.message, "%s", why);
    return true;
}

}  // namespace

int64_t rebuild_container(size_t container_size, pack_report& report) {
    clear_report(report);
    if (container_size > size_t(converter_buffer_size)) {
        refuse(report, problem_too_large, "the container is larger than the %d bytes the converter reads",
               converter_buffer_size);
        return -1;
    }
    conversion_result result = convert_container(int32_t(container_size));
    if (result.error_level >= 2) {
        refuse(report, problem_rebuild_failed, "%s", result.message);
        return -1;
    }
    return result.jpeg_size;
}

bool pack_and_prove(const uint8_t* jpeg, size_t size, size_t& container_size, pack_report& report) {
    container_size = 0;
    clear_report(report);
    if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        return refuse(report, problem_not_jpeg, "not a JPEG file: it does not start with a start-of-image marker");
    }
    if (size > max_rebuilt_size) {
        return refuse(report, problem_too_large,
                      "the file is too large: the converter rebuilds files of at most %zu bytes", max_rebuilt_size);
    }
    pack_choices choices{};
    choices.cut_kept = cut_keep_all;
    char why[pack_message_capacity];
    for (int32_t attempt = 0; attempt < max_attempts; ++attempt) {
        pack_result packed;
        pack_report failure;
        if (!pack_jpeg(jpeg, size, container_buffer, size_t(converter_buffer_size), packed, failure, &choices)) {
            return keep_whole_file(jpeg, size, container_size, failure.message, report);
        }
        int64_t rebuilt = rebuild_container(packed.container_size, failure);
        if (rebuilt < 0) {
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
            return keep_whole_file(jpeg, size, container_size, why, report);
        }
        size_t common = common_prefix(jpeg, size, jpeg_buffer, size_t(rebuilt));
        if (common == size && size_t(rebuilt) == size) {
            container_size = packed.container_size;
            report = packed.raw_reason;
            report.problem = problem_none;
            return true;
        }
        // A file cut short: the rebuild is kept up to where it parts from
        // the file, and the file's own bytes follow.
        if (packed.truncated && choices.cut_kept == cut_keep_all && common >= packed.tail_floor) {
            choices.cut_kept = uint32_t(common);
            continue;
        }
        int64_t s = scan_at(packed, common);
        if (s >= 0 && !packed.scans[size_t(s)].raw) {
            choices.raw_scans.resize(packed.scans.size());
            choices.raw_scans[size_t(s)] = 1;
            choices.cut_kept = cut_keep_all;
            continue;
        }
        std::snprintf(why, sizeof why, "the rebuilt file differs from the original from byte %zu%s", common,
                      s >= 0 ? ", in a scan kept raw" : ", outside the scans");
        return keep_whole_file(jpeg, size, container_size, why, report);
    }
    return keep_whole_file(jpeg, size, container_size, "too many scans are coded differently by the rebuild", report);
}
