#include "packer/rebuild_proof.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "converter/convert.h"
#include "converter/memory_limit.h"
#include "packer/jpeg_packer.h"
#include "packer/jpeg_structure.h"

namespace {

// The thread's container storage, given back when the thread ends.
struct thread_storage {
    container_storage storage;
    ~thread_storage() { release_container_storage(storage); }
};

thread_local thread_storage proof{};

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

// Where byte `offset` of the file lies, for a report.
void describe_offset(const uint8_t* jpeg, size_t size, size_t offset, char* text, size_t capacity) {
    jpeg_structure structure;
    pack_report ignored;
    if (!read_jpeg_structure(jpeg, size, structure, ignored)) {
        std::snprintf(text, capacity, "byte %zu", offset);
        return;
    }
    for (size_t s = 0; s < structure.scans.size(); ++s) {
        const jpeg_scan& scan = structure.scans[s];
        const jpeg_segment& segment = structure.segments[scan.segment];
        size_t data_begin = segment.offset + segment.size;
        size_t data_end = structure.ranges[scan.first_range + scan.range_count - 1].end;
        if (offset >= data_begin && offset < data_end + 2) {
            std::snprintf(text, capacity, "byte %zu, in the compressed data of scan %zu", offset, s + 1);
            return;
        }
    }
    if (offset >= structure.trailing_begin - 2) {
        std::snprintf(text, capacity, "byte %zu, at the end of the image", offset);
        return;
    }
    std::snprintf(text, capacity, "byte %zu, in the marker segments", offset);
}

// The packer's note on a coding the rebuild writes differently, as the
// reason for a rebuild that differs or fails; `outcome` says which. True
// when there was a note and the report holds it.
bool explain_note(const coding_note& note, const char* outcome, pack_report& report) {
    switch (note.kind) {
        case note_early_eob_run:
            refuse(report, problem_early_eob_runs,
                   "end-of-band runs in scan %d are written earlier than the rebuild would write them (%s)",
                   note.scan, outcome);
            return true;
        case note_eob_run_past_interval:
            refuse(report, problem_unusual_coding,
                   "an end-of-band run in scan %d covers more blocks than its restart interval holds (%s)",
                   note.scan, outcome);
            return true;
        case note_zero_run_before_end:
            refuse(report, problem_unusual_coding,
                   "scan %d codes runs of zeros (ZRL) where the rebuild writes an end of block (%s)", note.scan,
                   outcome);
            return true;
        case note_odd_end_of_block:
            refuse(report, problem_unusual_coding, "scan %d ends blocks with a non-standard end-of-block symbol (%s)",
                   note.scan, outcome);
            return true;
        case note_none:
            break;
    }
    return false;
}

// Turns a failed comparison into a reason: the packer's note, else where the
// files part.
bool explain_difference(const uint8_t* jpeg, size_t size, size_t offset, const coding_note& note,
                        pack_report& report) {
    char where[160];
    describe_offset(jpeg, size, offset, where, sizeof where);
    char outcome[200];
    std::snprintf(outcome, sizeof outcome, "the rebuilt file differs from %s", where);
    if (explain_note(note, outcome, report)) return false;
    return refuse(report, problem_rebuild_differs, "the rebuilt file differs from the original from %s", where);
}

}  // namespace

int64_t rebuild_container(const uint8_t* container, size_t container_size, pack_report& report) {
    clear_report(report);
    conversion_result result = convert_container_from(container, container_size);
    if (result.error_level >= 2) {
        refuse(report, problem_rebuild_failed, "%s", result.message);
        return -1;
    }
    return result.jpeg_size;
}

const uint8_t* proven_container() { return proof.storage.data; }

bool pack_and_prove(const uint8_t* jpeg, size_t size, size_t& container_size, pack_report& report) {
    container_size = 0;
    clear_report(report);
    if (size > largest_input()) {
        return refuse(report, problem_too_large,
                      "the file is too large: a conversion takes files of at most %zu bytes (QEX_MEMORY_LIMIT sets "
                      "the memory limit)",
                      largest_input());
    }
    pack_result packed;
    if (!pack_jpeg(jpeg, size, proof.storage, packed, report)) return false;
    comparison compared{jpeg, size, 0, SIZE_MAX};
    jpeg_drain drain{compare_piece, &compared};
    conversion_result result = convert_container_to(proof.storage.data, packed.container_size, drain);
    if (result.error_level >= 2) {
        // A coding the packer noted can make the rebuild fail (a longer
        // end-of-band run than the file's table has a symbol for): the note
        // is the reason.
        char outcome[pack_message_capacity];
        std::snprintf(outcome, sizeof outcome, "the rebuild failed: %.200s", result.message);
        if (explain_note(packed.note, outcome, report)) return false;
        return refuse(report, problem_rebuild_failed, "%s", outcome);
    }
    if (compared.difference == SIZE_MAX && compared.offset < size) compared.difference = compared.offset;
    if (compared.difference != SIZE_MAX) return explain_difference(jpeg, size, compared.difference, packed.note, report);
    container_size = packed.container_size;
    return true;
}
