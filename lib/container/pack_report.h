// Why a JPEG file cannot become a container that rebuilds it exactly, in
// words a person understands.
#pragma once
#include <cstdint>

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
