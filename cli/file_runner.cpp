/*
 * Runs one conversion over a list of inputs, one after another. For an input, run_one names and
 * checks the output before reading anything, then reads, converts and writes, and reports the step
 * that fails. run_each_file keeps the plan, the report and two buffers across inputs and counts
 * the results. It syncs the written folders before the summary and exit status, so that a failed
 * sync shows in both.
 */
#include "cli/file_runner.h"

#include "cli/commands.h"
#include "cli/file_access.h"
#include "cli/output_file.h"
#include "cli/output_plan.h"

namespace {

// Converts and writes one input; false when it failed. `stop` is set when
// the run cannot go on.
bool run_one(const command_options& options, const input_name& input, const file_conversion& conversion,
             output_plan& plan, run_report& report, std::vector<uint8_t>& data, std::vector<uint8_t>& storage,
             bool& stop, uint64_t& size_in, uint64_t& size_out) {
    std::string output;
    std::string error;
    if (!plan_output(plan, input, conversion.packing, output, error)) {
        report_problem(report, input.path, std::string(conversion.refusal) + ": " + error);
        return false;
    }
    if (!output_allowed(plan, output, error)) {
        report_problem(report, output == "-" ? "standard output" : output, error);
        return false;
    }
    input_facts facts;
    if (!read_input(input.path, data, input_limit, facts, error)) {
        report_problem(report, input.path, error);
        return false;
    }
    // Set as soon as the input is read, so a failed conversion still counts its bytes, while an
    // earlier failure counts 0.
    size_in = data.size();
    byte_span result{};
    std::string warning;
    if (!conversion.convert(options, data, storage, result, error, warning)) {
        report_problem(report, input.path, std::string(conversion.refusal) + ": " + error);
        return false;
    }
    if (!warning.empty()) report_problem(report, input.path, "warning: " + warning);
    // If the folder cannot be prepared, the write is skipped and file.fatal keeps the value it
    // gets here.
    output_file file{};
    if (!prepare_output_folder(plan, output, error) ||
        !write_output_file(file, output, settings_for(plan, output, facts), result.data, result.size, error)) {
        report_problem(report, output == "-" ? "standard output" : output, error);
        // The one place that can set `stop`: a failure in naming, checking, reading or converting
        // leaves it false and the next input follows.
        stop = file.fatal;
        return false;
    }
    note_written(plan, file);
    size_out = result.size;
    report_line(report, shown_name(input.path) + ": " + conversion.done_verb + " into " +
                            (output == "-" ? std::string("the standard output") : output) + " (" +
                            std::to_string(size_in) + " -> " + std::to_string(size_out) + " bytes)");
    return true;
}

}  // namespace

int run_each_file(const command_options& options, const std::vector<input_name>& inputs,
                  const file_conversion& conversion, run_report& report) {
    output_plan plan;
    start_output_plan(plan, options, inputs);
    // Refused before any input is touched, since the outputs would run together in one stream.
    if (plan.has_output && plan.output == "-" && inputs.size() > 1) {
        report_problem(report, "", "-o - takes a single input (--batch - writes a stream of several)");
        return exit_usage;
    }
    // Declared outside the loop so that one input's memory can serve the next.
    std::vector<uint8_t> data;
    std::vector<uint8_t> storage;
    for (size_t i = 0; i < inputs.size(); ++i) {
        bool stop = false;
        uint64_t size_in = 0;
        uint64_t size_out = 0;
        if (run_one(options, inputs[i], conversion, plan, report, data, storage, stop, size_in, size_out)) {
            count_done(report, size_in, size_out);
        } else {
            count_failed(report, size_in);
        }
        if (stop) {
            // The input that failed was already counted by count_failed, so only those after it
            // are added. With 5 inputs and a stop at i = 1, left is 5 - 1 - 1 = 3. The break still
            // leads to the sync and the summary for the files written before.
            size_t left = inputs.size() - i - 1;
            report_problem(report, "", "stopped at this write error; " + std::to_string(left) +
                                           (left == 1 ? " file" : " files") + " not done");
            report.files_failed += left;
            break;
        }
    }
    std::string error;
    if (!sync_written_folders(plan, error)) {
        report_problem(report, "", error);
        // This failure belongs to no single input but is counted like a failed file.
        ++report.files_failed;
    }
    print_run_summary(report, conversion.done_verb, conversion.failed_word, conversion.summary);
    return run_status(report);
}
