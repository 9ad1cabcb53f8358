#include "packer/rebuild_proof.h"

#include <cstdio>
#include <cstring>

#include "converter/convert.h"
#include "packer/jpeg_packer.h"
#include "packer/jpeg_structure.h"

namespace {

// The largest file the converter can write into jpeg_buffer.
constexpr size_t max_rebuilt_size = size_t(converter_buffer_size) - 3;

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
bool explain_difference(const uint8_t* jpeg, size_t size, size_t rebuilt_size, const coding_note& note,
                        pack_report& report) {
    size_t common = size < rebuilt_size ? size : rebuilt_size;
    size_t offset = 0;
    while (offset < common && jpeg[offset] == jpeg_buffer[offset]) ++offset;
    char where[160];
    describe_offset(jpeg, size, offset, where, sizeof where);
    char outcome[200];
    std::snprintf(outcome, sizeof outcome, "the rebuilt file differs from %s", where);
    if (explain_note(note, outcome, report)) return false;
    return refuse(report, problem_rebuild_differs, "the rebuilt file differs from the original from %s", where);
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
    if (size > max_rebuilt_size) {
        return refuse(report, problem_too_large,
                      "the file is too large: the converter rebuilds files of at most %zu bytes", max_rebuilt_size);
    }
    pack_result packed;
    if (!pack_jpeg(jpeg, size, container_buffer, size_t(converter_buffer_size), packed, report)) return false;
    int64_t rebuilt = rebuild_container(packed.container_size, report);
    if (rebuilt < 0) {
        // A coding the packer noted can make the rebuild fail (a longer
        // end-of-band run than the file's table has a symbol for): the note
        // is the reason.
        char outcome[pack_message_capacity];
        std::snprintf(outcome, sizeof outcome, "the rebuild failed: %.200s", report.message);
        if (explain_note(packed.note, outcome, report)) return false;
        return refuse(report, problem_rebuild_failed, "%s", outcome);
    }
    if (size_t(rebuilt) != size || std::memcmp(jpeg_buffer, jpeg, size) != 0) {
        return explain_difference(jpeg, size, size_t(rebuilt), packed.note, report);
    }
    container_size = packed.container_size;
    return true;
}
