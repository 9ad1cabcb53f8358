/*
 * Runs one conversion over a list of files, with the results reported and written in input order.
 * run_each_file gives run_in_order three main steps: prepare_file names the output and reads the
 * input, work_on_file converts, finish_file reports and writes. The steps pass a file along in the
 * file_job of its slot and share the plan and the report through file_run. Preparation only
 * records what went wrong; finish_file reports and counts it, after checking the output again. The
 * budget functions decide how much memory a file may take.
 */
#include "qex/file_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/input_removal.h"
#include "qex/output_file.h"
#include "qex/output_plan.h"
#include "base/memory_limit.h"

void clear_input_work(input_work& work) {
    work.read = work.converted = false;
    work.output = byte_span{};
    work.error.clear();
    work.warning.clear();
    work.notes = conversion_notes{};
}

// After a failed read the conversion is not called, so work.error still holds the reason the read
// gave.
void convert_input(const file_conversion& conversion, const command_options& options, input_work& work,
                   int32_t threads) {
    work.converted = work.read && conversion.convert(options, work, threads);
}

void release_input_work(input_work& work) {
    // Swapping with an empty vector frees the buffer; clear() would keep its capacity in the slot.
    std::vector<uint8_t>().swap(work.input);
    release_room(work.storage);
}

size_t file_memory_budget() {
    // The files share the limit less what the program holds before any
    // file (its code, libraries and threads' stacks: about 5 MiB).
    const size_t limit = memory_limit();
    // The quarter is the smaller part below 32 MiB: a limit of 16 MiB leaves 12 MiB for files, one
    // of 256 MiB leaves 248 MiB.
    return limit - std::min(limit / 4, size_t(8) << 20);
}

// The inverse of file_memory_budget: the smallest limit whose budget holds `memory` bytes, for the
// advice in a refusal.
size_t limit_for_budget(size_t memory) {
    // The budget is the limit less a quarter of it, at most 8 MiB.
    const size_t share = size_t(8) << 20;
    // From a budget of 24 MiB up, the limit is at least 32 MiB and the program's share is the full
    // 8 MiB, so adding it back is exact.
    if (memory >= 3 * share) return memory + share;
    // Below that the budget is about three quarters of the limit, but limit / 4 rounds down, so
    // the estimate is stepped to the smallest limit that fits. For memory 10 it starts at 14, goes
    // to 13 (13 - 3 = 10) and stops, as 12 - 3 = 9 is too little.
    size_t limit = (memory * 4 + 2) / 3;
    while (limit > 0 && limit - 1 - (limit - 1) / 4 >= memory) --limit;
    while (limit - limit / 4 < memory) ++limit;
    return limit;
}

bool fits_memory_budget(size_t memory, std::string& error) {
    if (memory <= file_memory_budget()) return true;
    // In bytes: the refusal may lie within a MiB of the limit.
    error = "needs " + std::to_string(memory) + " bytes, more than the memory limit allows (" +
            std::to_string(memory_limit()) + " bytes less the program's share; -M " +
            std::to_string(limit_for_budget(memory)) + " or QEX_MEMORY_LIMIT would take it)";
    return false;
}

ordered_settings file_run_settings(const command_options& options, size_t files) {
    return ordered_settings{thread_count(options), files, file_memory_budget(), size_t(qex_helper_memory())};
}

namespace {

std::string sizes_change(size_t in, size_t out) {
    char text[96];
    // An input of 0 would divide by zero below, and a larger output would wrap the unsigned
    // difference. 1000 to 800 bytes takes the other branch and reads "saving 20.0%".
    if (in == 0 || out > in) {
        std::snprintf(text, sizeof text, "%zu -> %zu bytes, larger", in, out);
    } else {
        std::snprintf(text, sizeof text, "%zu -> %zu bytes, saving %.1f%%", in, out,
                      100.0 * double(in - out) / double(in));
    }
    return text;
}

std::string kept_phrase(const conversion_notes& notes) {
    std::string phrase;
    if (notes.stored_whole) phrase = "stored whole";
    // When both notes are set, this one replaces the first. The reason in `why` is shown only
    // behind one of them.
    if (notes.cut_short) phrase = "cut short";
    if (!phrase.empty() && !notes.why.empty()) phrase += ": " + notes.why;
    return phrase;
}

// A limit for -M: MiB, or GiB from 4 GiB on, rounded up.
std::string human_limit(size_t bytes) {
    // Rounding up keeps the suggested limit from falling short of the bytes needed: one byte over
    // 300 MiB gives 301M, and 4097 MiB gives 5G.
    const size_t mib = (bytes + (size_t(1) << 20) - 1) >> 20;
    if (mib < 4096) return std::to_string(mib) + "M";
    return std::to_string((mib + 1023) / 1024) + "G";
}

}  // namespace

std::string done_line(const file_conversion& conversion, const std::string& input, const std::string& into,
                      size_t in, size_t out, const conversion_notes& notes) {
    std::string line = shown_name(input) + ": " + conversion.done_verb + " into " + into + " (" +
                       (conversion.packing ? sizes_change(in, out) : std::to_string(in) + " -> " +
                                                                         std::to_string(out) + " bytes") +
                       ")";
    const std::string kept = kept_phrase(notes);
    if (!kept.empty()) line += "; " + kept;
    return line;
}

// Each flag adds 0 or 1 to its counter. finish_file calls this only when packing and after the
// output is written, so failed files are not in these counts.
void note_outcome(run_report& report, const std::string& input, size_t in, size_t out, const conversion_notes& notes) {
    report.stored_whole += notes.stored_whole;
    report.cut_short += notes.cut_short;
    report.grew += out > in;
    if (notes.memory_bound) {
        report_line(report, "qex: " + shown_name(input) + ": note: stored whole, without the saving of a compact "
                            "file: its container does not fit the memory limit; -M " + human_limit(notes.memory_needed) +
                            " (or QEX_MEMORY_LIMIT) would pack it",
                    true);
    }
}

namespace {

// One file of the run, from its preparation to its output.
struct file_job {
    output_place output;
    bool named;    // the output has a name (else work.error says why not)
    bool skipped;  // -u: the output was up to date when the file was prepared
    bool allowed;  // the output could be written when the file was prepared
    input_facts facts;
    input_work work;
};

// What the steps share, passed to them as the void* context. It points to the arguments of
// run_each_file, so it must not outlive that call.
struct file_run {
    const command_options* options;
    const std::vector<input_name>* inputs;
    const file_conversion* conversion;
    run_report* report;
    output_plan plan;
    std::vector<file_job> jobs;  // by slot
};

void read_job(const input_name& input, file_job& job) {
    job.work.read = read_input(input, job.work.input, input_limit(), job.facts, job.work.error);
}

void convert_job(const file_run& run, file_job& job, int32_t threads) {
    if (job.named && job.allowed) convert_input(*run.conversion, *run.options, job.work, threads);
}

// Names the output and, when it may be written, reads the input; nothing is
// reported yet.
bool prepare_file(void* context, size_t item, size_t slot, size_t& memory) {
    file_run& run = *static_cast<file_run*>(context);
    // False only when the inputs are used up. A failure further down returns true with its state
    // kept in the job, so that finish_file can report it in its turn.
    if (item >= run.inputs->size()) return false;
    const input_name& input = (*run.inputs)[item];
    file_job& job = run.jobs[slot];
    job.output = output_place{};
    clear_input_work(job.work);
    job.allowed = false;
    job.skipped = false;
    memory = 0;
    job.named = plan_output(run.plan, input, run.conversion->packing, job.output, job.work.error);
    if (!job.named) return true;
    job.skipped = output_up_to_date(run.plan, job.output, input);
    if (job.skipped) return true;
    // Not reported: finish_file asks again and reports the answer it gets then.
    std::string refusal;
    job.allowed = output_allowed(run.plan, job.output, refusal);
    if (!job.allowed) return true;
    read_job(input, job);
    if (job.work.read) memory = run.conversion->memory(*run.options, job.work.input);
    // A file too big for the budget becomes a failed read, with the error set by
    // fits_memory_budget. Its buffer is released at once and its memory set to 0, as it will not
    // be converted.
    if (job.work.read && !fits_memory_budget(memory, job.work.error)) {
        job.work.read = false;
        release_input_work(job.work);
        memory = 0;
    }
    return true;
}

void work_on_file(void* context, size_t slot, int32_t threads) {
    file_run& run = *static_cast<file_run*>(context);
    convert_job(run, run.jobs[slot], threads);
}

std::string output_shown(const output_place& output) { return output.path == "-" ? "standard output" : output.path; }

// Writes the converted file and, with --rm, removes its input. False after
// reporting the problem; `stop` when the run stops there.
bool write_job(file_run& run, const input_name& input, file_job& job, bool& stop) {
    run_report& report = *run.report;
    input_work& work = job.work;
    std::string error;
    output_file file{};
    if (!write_output_file(file, job.output, settings_for(run.plan, job.output, job.facts), work.output.data,
                           work.output.size, error)) {
        report_problem(report, output_shown(job.output), error);
        // Only a fatal output error ends the run; after another one the next file still gets its
        // turn.
        stop = file.fatal;
        return false;
    }
    note_written(run.plan, file);
    if (run.options->remove_inputs &&
        !remove_input_after(input.path, job.facts, work.input.size(), file, work.output.data, work.output.size,
                            error)) {
        report_problem(report, input.path, error);
        // The output is written by now, so the file still counts as done; the failed removal is
        // counted apart from it.
        ++report.other_errors;
    }
    return true;
}

// Reports the file and writes its output, as one thread working file after
// file would: the output is checked again now that the files before it are
// written. False when the run stops.
bool finish_file(void* context, size_t item, size_t slot) {
    file_run& run = *static_cast<file_run*>(context);
    const input_name& input = (*run.inputs)[item];
    const file_conversion& conversion = *run.conversion;
    run_report& report = *run.report;
    file_job& job = run.jobs[slot];
    input_work& work = job.work;
    // A file that fails with the standard output as its output says that
    // nothing went there.
    const std::string nothing_written = job.output.path == "-" ? "; nothing was written to the standard output" : "";
    std::string error;
    bool stop = false;
    uint64_t size_in = 0;
    if (!job.named) {
        report_problem(report, input.path, std::string(conversion.refusal) + ": " + work.error);
        count_failed(report, 0);
    } else if (job.skipped && output_up_to_date(run.plan, job.output, input)) {
        // Reached only if the output is still up to date. If that has changed since the
        // preparation, the job goes on to the checks below and, not having been read yet, is read
        // and converted there.
        report_line(report, shown_name(input.path) + ": skipped: " + shown_name(job.output.path) + " is up to date");
        count_skipped(report, 0);
    } else if (!output_allowed(run.plan, job.output, error)) {
        report_problem(report, output_shown(job.output), error);
        count_failed(report, 0);
    } else {
        if (!job.allowed) {
            // Refused or skipped when prepared, possible now: the work is
            // done here.
            job.allowed = true;
            read_job(input, job);
            convert_job(run, job, thread_count(*run.options));
        }
        if (work.read) size_in = work.input.size();
        if (!work.read) {
            report_problem(report, input.path, work.error + nothing_written);
            count_failed(report, 0);
        } else if (!work.converted) {
            report_problem(report, input.path, std::string(conversion.refusal) + ": " + work.error + nothing_written);
            if (conversion.refuses) {
                count_refused(report, size_in);
            } else {
                count_failed(report, size_in);
            }
        } else {
            // Said before the write, so the warning appears even if writing then fails.
            if (!work.warning.empty()) report_problem(report, input.path, "warning: " + work.warning);
            if (write_job(run, input, job, stop)) {
                const size_t size_out = work.output.size;
                if (conversion.packing) note_outcome(report, input.path, size_in, size_out, work.notes);
                report_line(report, done_line(conversion, input.path,
                                              job.output.path == "-" ? "the standard output" : shown_name(job.output.path), size_in,
                                              size_out, work.notes));
                count_done(report, size_in, size_out);
            } else {
                count_failed(report, size_in);
            }
        }
    }
    // The outcomes above all meet here, so the slot gives its buffers back before it takes another
    // file. The output's size and bytes are no longer needed.
    release_input_work(work);
    if (stop) {
        // Items count from 0: with 10 inputs and a stop at item 3, 6 files were not reached.
        size_t left = run.inputs->size() - item - 1;
        report_problem(report, "", "stopped at this write error; " + file_count(left) + " not reached");
        count_not_reached(report, left);
        return false;
    }
    return true;
}

}  // namespace

int run_each_file(const command_options& options, const std::vector<input_name>& inputs,
                  const file_conversion& conversion, run_report& report) {
    file_run run{&options, &inputs, &conversion, &report, output_plan{}, {}};
    start_output_plan(run.plan, options, inputs);
    std::string error;
    if (run.plan.has_output && run.plan.output == "-" && inputs.size() > 1) {
        report_problem(report, "", "-o - (or -c) takes a single input (--batch - writes a stream of several)");
        return exit_usage;
    }
    if (!output_folder_possible(run.plan, error)) {
        report_problem(report, "", error);
        return exit_usage;
    }
    const ordered_settings settings = file_run_settings(options, inputs.size());
    // Sized once, before the steps start: they hold references into this vector, which growing it
    // would break.
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, prepare_file, work_on_file, finish_file, input_ready<file_run>,
                                         release_thread_memory});
    // Done once after the last file, and before run_status looks at the report, so that a failure
    // here is already counted in it.
    if (!sync_written_folders(run.plan, error)) {
        report_problem(report, "", error);
        ++report.other_errors;
    }
    print_run_summary(report, conversion.done_verb, conversion.summary);
    return run_status(report);
}
