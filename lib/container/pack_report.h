// Why a JPEG file cannot become a container that rebuilds it exactly, in
// words a person understands.
#pragma once
#include <cstdint>

#include "base/status.h"

enum pack_problem : int32_t {
    problem_none = 0,
    problem_not_jpeg,
    problem_arithmetic_coding,
    problem_lossless_or_hierarchical,
    problem_sample_precision,
    problem_too_many_components,
    problem_truncated,
    problem_padding_differs,
    problem_bytes_between_segments,
    problem_fill_bytes,
    problem_extra_scan_data,
    problem_restart_markers,
    problem_early_eob_runs,
    problem_unusual_coding,
    problem_damaged,
    problem_unsupported_layout,
    problem_too_large,
    problem_rebuild_failed,
    problem_rebuild_differs,
};

constexpr int pack_message_capacity = 320;

struct pack_report {
    pack_problem problem;
    char message[pack_message_capacity];  // the whole reason, one line
    // For a file packed whole: the problem that kept it so (problem_none
    // otherwise), e.g. problem_too_large when its container would not fit
    // the memory limit.
    pack_problem whole_file_problem;
};

// Stores problem and message in report; returns false so that callers can
// `return refuse(...)`.
bool refuse(pack_report& report, pack_problem problem, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void clear_report(pack_report& report);

// A short name of the kind of problem, e.g. "arithmetic coding".
const char* problem_name(pack_problem problem);

// The kind of outcome a problem is in the status type every subsystem
// returns at its boundary: status_ok for problem_none; no JPEG file, a
// damaged or truncated one, status_damaged; coding processes and layouts the
// container does not hold, status_unsupported; a file past the memory limit,
// status_too_large; a rebuild that fails or differs, status_damaged (its
// container would not give the file back).
status_code status_code_of(pack_problem problem);

// The report as a status: its code and its message (which lies in the
// report). A success whose message is not empty (data kept as raw bytes)
// is status_warning.
status status_of(const pack_report& report);
