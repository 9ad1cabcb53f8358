// qex pack: a proven packed file for each JPEG file, or one batch stream of
// them.
#include "cli/batch_stream.h"
#include "cli/commands.h"
#include "cli/file_access.h"
#include "cli/file_runner.h"
#include "cli/output_file.h"
#include "cli/output_plan.h"
#include "packer/rebuild_proof.h"

namespace {

// Packs the JPEG file, proves the container, makes the packed file of it
// and, for a compact file, proves that too.
bool pack_bytes(const command_options& options, const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& storage,
                byte_span& packed, std::string& error, std::string& /*warning*/) {
    // Asked before the packer runs, so a packed input gets this hint instead of whatever reason
    // pack_and_prove would report.
    if (looks_like_packed_file(byte_span{jpeg.data(), jpeg.size()})) {
        error = "already a packed file (qex unpack rebuilds its JPEG file)";
        return false;
    }
    size_t container_size = 0;
    pack_report report;
    if (!pack_and_prove(jpeg.data(), jpeg.size(), container_size, report)) {
        error = report.message;
        return false;
    }
    const packed_form form = form_to_write(options.container);
    const int32_t threads = thread_count(options);
    // The span only points at the proven container. Its length comes from the successful
    // pack_and_prove call above, so this line cannot move ahead of that check.
    const byte_span container{proven_container(), container_size};
    // The result may point into storage or into the container itself, so the caller has to use
    // packed before the next file is packed with the same buffers.
    if (!make_packed_file(container, byte_span{jpeg.data(), jpeg.size()}, form, threads, storage, packed, error)) {
        return false;
    }
    return packed_file_gives(form, packed, container, byte_span{jpeg.data(), jpeg.size()}, threads, error);
}

// What run_each_file needs for packing: its wording, its way of showing sizes and pack_bytes as
// the conversion. pack_to_batch calls pack_bytes directly.
const file_conversion packing = {true, "packed", "refused", "not packed", sizes_with_saving, pack_bytes};

// The batch stream gets the narrowest permissions of its inputs: a stream
// that holds a private photo stays private.
output_settings batch_settings(const output_plan& plan, const command_options& options,
                               const std::vector<input_name>& inputs) {
    // The facts are left empty because the stream has no single input to take them from; the loop
    // below works out the mode from all of them.
    output_settings settings = settings_for(plan, options.batch, input_facts{});
    settings.into_special = true;
    settings.has_mode = true;
    // Each input can only clear bits from this starting value. With a default of 0644, inputs of
    // 0640 and 0604 leave 0600.
    settings.mode = default_file_mode();
    for (const input_name& input : inputs) {
        struct stat info;
        file_identity identity;
        // Standard input has no path to look up and leaves the mode as it is, as does a file that
        // cannot be identified. The mask 0777 keeps the permission bits and drops the file type
        // held in st_mode.
        if (input.path != "-" && identify_file(input.path, identity, &info)) settings.mode &= info.st_mode & 0777;
    }
    return settings;
}

// Writes one segment for each input that packs. An input that cannot be read or packed is
// reported, counted and skipped, while a failure of the stream itself ends the run.
int pack_to_batch(const command_options& options, const std::vector<input_name>& inputs, run_report& report) {
    // The plan is started from a copy of the options in which the batch target stands in for the
    // -o output.
    command_options stream_options = options;
    stream_options.has_output = true;
    stream_options.output = options.batch;
    output_plan plan;
    start_output_plan(plan, stream_options, inputs);
    // Has to follow start_output_plan: the target is one stream however many inputs there are.
    plan.into_folder = false;
    std::string error;
    output_file output{};
    // The output is opened only once the plan allows it; whichever step fails leaves its reason in
    // error.
    if (!output_allowed(plan, options.batch, error) ||
        !open_output(output, options.batch, batch_settings(plan, options, inputs), error)) {
        report_problem(report, options.batch == "-" ? "standard output" : options.batch, error);
        return exit_failure;
    }
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> storage;
    std::vector<uint8_t> segment;
    size_t segments = 0;
    for (const input_name& input : inputs) {
        input_facts facts;
        if (!read_input(input.path, jpeg, input_limit, facts, error)) {
            report_problem(report, input.path, error);
            // Nothing was read, so no bytes are counted; a file that was read but refused counts
            // with its full size below.
            count_failed(report, 0);
            continue;
        }
        byte_span packed{};
        std::string warning;
        if (!pack_bytes(options, jpeg, storage, packed, error, warning)) {
            report_problem(report, input.path, std::string("not packed: ") + error);
            count_failed(report, jpeg.size());
            continue;
        }
        // The segment is framed in memory only after packing succeeded, so a refused file leaves
        // no trace in the stream. Clearing the vector keeps its memory for the next file.
        segment.clear();
        append_batch_segment(segment, packed.data, packed.size);
        if (!write_to_output(output, segment.data(), segment.size(), error)) {
            report_problem(report, options.batch, error);
            // Later segments cannot follow one that may be cut short, so the output is given up.
            // This return skips the run summary, so the progress line is cleared here.
            abandon_output(output);
            clear_progress(report.progress);
            return exit_failure;
        }
        // Counts written segments, not inputs: if the second of three files is refused, the third
        // becomes segment 2, the number qex unpack also reports for it.
        ++segments;
        count_done(report, jpeg.size(), packed.size);
        report_line(report, shown_name(input.path) + ": packed into segment " + std::to_string(segments) + " (" +
                                std::to_string(jpeg.size()) + " -> " + std::to_string(packed.size) + " bytes)");
    }
    bool finished = finish_output(output, error);
    if (finished) note_written(plan, output);
    // The folders are synced only after the output is finished and noted in the plan. Either
    // failure leaves its reason in error and fails the whole run.
    if (!finished || !sync_written_folders(plan, error)) {
        report_problem(report, options.batch, error);
        clear_progress(report.progress);
        return exit_failure;
    }
    print_run_summary(report, "packed", "refused (left out of the stream)", sizes_with_saving);
    return run_status(report);
}

}  // namespace

int run_pack(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    if (!start_run(options, jpeg_extensions, inputs, report)) return exit_failure;
    return options.has_batch ? pack_to_batch(options, inputs, report) : run_each_file(options, inputs, packing, report);
}
