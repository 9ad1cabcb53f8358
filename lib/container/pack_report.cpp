/*
 * Records why packing failed and translates that reason into a short name or a status. A report is
 * cleared first, then refuse fills in problem and message together, and status_of reads both back.
 * The two switches list the same problems, so a new pack_problem needs a case in each.
 */
#include "container/pack_report.h"

#include <cstdarg>
#include <cstdio>

bool refuse(pack_report& report, pack_problem problem, const char* format, ...) {
    report.problem = problem;
    va_list args;
    va_start(args, format);
    // A longer message is cut to 319 characters and still terminated. No argument may point into
    // report.message, since vsnprintf must not read from the buffer it writes.
    std::vsnprintf(report.message, sizeof report.message, format, args);
    va_end(args);
    return false;
}

void clear_report(pack_report& report) {
    report.problem = problem_none;
    report.message[0] = 0;
    // Only clearing resets this field; refuse leaves it as it was.
    report.whole_file_problem = problem_none;
}

const char* problem_name(pack_problem problem) {
    switch (problem) {
        case problem_none: return "none";
        case problem_not_jpeg: return "not a JPEG file";
        case problem_arithmetic_coding: return "arithmetic coding";
        case problem_lossless_or_hierarchical: return "lossless or hierarchical coding";
        case problem_sample_precision: return "sample precision";
        case problem_too_many_components: return "too many components";
        case problem_truncated: return "truncated file";
        case problem_padding_differs: return "padding bits differ";
        case problem_bytes_between_segments: return "bytes between segments";
        case problem_fill_bytes: return "fill bytes";
        case problem_extra_scan_data: return "bytes after scan data";
        case problem_restart_markers: return "restart markers";
        case problem_early_eob_runs: return "early end-of-band runs";
        case problem_unusual_coding: return "unusual coding";
        case problem_damaged: return "damaged data";
        case problem_unsupported_layout: return "unsupported layout";
        case problem_too_large: return "too large";
        case problem_rebuild_failed: return "rebuild failed";
        case problem_rebuild_differs: return "rebuild differs";
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
    // about an enumerator that was forgotten.
    return "unknown";
}

status_code status_code_of(pack_problem problem) {
    switch (problem) {
        case problem_none: return status_ok;
        case problem_not_jpeg:
        case problem_truncated:
        case problem_damaged:
        case problem_rebuild_failed:
        case problem_rebuild_differs: return status_damaged;
        case problem_too_large: return status_too_large;
        case problem_arithmetic_coding:
        case problem_lossless_or_hierarchical:
        case problem_sample_precision:
        case problem_too_many_components:
        case problem_padding_differs:
        case problem_bytes_between_segments:
        case problem_fill_bytes:
        case problem_extra_scan_data:
        case problem_restart_markers:
        case problem_early_eob_runs:
        case problem_unusual_coding:
        case problem_unsupported_layout: return status_unsupported;
    }
    // A value outside the enumeration counts as a failure, never as success.
    return status_damaged;
}

status status_of(const pack_report& report) {
    status_code code = status_code_of(report.problem);
    // Only success is raised to a warning: problem_none with a message gives status_warning, while
    // problem_too_large stays status_too_large whatever its message. A message left over from
    // earlier use would therefore turn a plain success into a warning.
    if (code == status_ok && report.message[0]) code = status_warning;
    return status{code, report.message};
}
