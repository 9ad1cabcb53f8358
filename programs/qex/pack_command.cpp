// qex pack: a proven packed file for each JPEG file, or one batch stream of
// them.
#include <algorithm>

#include "qex/batch_stream.h"
#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/library_calls.h"
#include "qex/output_file.h"
#include "qex/output_plan.h"

namespace {

library_settings pack_settings(const command_options& options) {
    return library_settings{options.container ? QEX_FORM_CONTAINER : QEX_FORM_COMPACT, options.level, false};
}

// Packs the JPEG file through the library, which proves the container and,
// for a compact file, the compact file too.
bool pack_bytes(const command_options& options, input_work& work, int32_t threads) {
    qex_context* context = thread_context(pack_settings(options), threads);
    if (!context) {
        work.error = no_context_words;
        return false;
    }
    // The room is reused from job to job; only its size is reset, so append_to_room starts at the
    // front.
    work.storage.size = 0;
    if (qex_pack_to(context, work.input.data(), work.input.size(), append_to_room, &work.storage, nullptr) !=
        QEX_OK) {
        work.error = qex_error_message(context);
        return false;
    }
    // The output is a view into work.storage, not a copy, so the storage must stay untouched until
    // the output has been written.
    work.output = byte_span{work.storage.bytes, work.storage.size};
    qex_pack_info info;
    qex_last_pack_info(context, &info);
    // A file kept whole for the memory limit packs as coefficients under a
    // limit that takes its container and whose budget takes its pack.
    const size_t needed = info.whole_for_memory ? std::max(size_t(info.memory_needed),
                                                           limit_for_budget(size_t(info.pack_memory)))
                                                : 0;
    // `needed` is the larger of two limits, since both must be met: if the container takes 300 MiB
    // and the pack's budget calls for a limit of 400 MiB, 400 MiB is noted. It is 0 when memory
    // was not the cause.
    work.notes = conversion_notes{info.whole_file != 0, info.cut_short != 0, info.whole_for_memory != 0, needed,
                                  info.why};
    return true;
}

size_t pack_memory(const command_options& options, const std::vector<uint8_t>& jpeg) {
    return size_t(qex_pack_memory(thread_context(pack_settings(options), 1), jpeg.data(), jpeg.size()));
}

// Both ways of packing go through this record: run_each_file for one output per input, and
// pack_stream_file for a batch stream, so a change here reaches both.
const file_conversion packing = {true, "packed", "not packed", true, sizes_with_saving, pack_bytes, pack_memory};

// The batch stream gets the narrowest permissions of its inputs: a stream
// that holds a private photo stays private.
output_settings batch_settings(const output_plan& plan, const command_options& options,
                               const std::vector<input_name>& inputs) {
    // Empty facts leave the times unset: a stream made from many files takes no single input's
    // times.
    output_settings settings = settings_for(plan, named_place(options.batch), input_facts{});
    settings.into_special = true;
    settings.has_mode = true;
    settings.mode = default_file_mode();
    // It keeps the owner and group of its inputs when they all share them.
    bool first = true;
    for (const input_name& input : inputs) {
        struct stat info;
        file_identity identity;
        if (input.path == "-" || !identify_file(input.path, identity, &info)) continue;
        // Each input can only take bits away: from 0644, an input with 0640 leaves 0640, and a
        // further one with 0600 leaves 0600. Starting at the default mode means that an input with
        // 0777 adds nothing.
        settings.mode &= info.st_mode & 0777;
        // The first input identified sets the owner and group the others are compared with. One
        // difference clears has_owner for good, as only the first input sets it.
        if (first) {
            settings.has_owner = true;
            settings.owner = info.st_uid;
            settings.group = info.st_gid;
            first = false;
        } else if (settings.owner != info.st_uid || settings.group != info.st_gid) {
            settings.has_owner = false;
        }
    }
    return settings;
}

// What the steps of one batch run share, passed to them as a void pointer. The pointers borrow
// from pack_to_batch, which outlives the run. A step works on the job of its slot, while
// `segment`, `segments` and `write_failed` belong to the write step and have no lock, so write
// steps must not overlap. pack_to_batch fills the fields by position, so their order matters.
struct batch_pack {
    const command_options* options;
    const std::vector<input_name>* inputs;
    run_report* report;
    output_file* output;
    std::vector<input_work> jobs;  // by slot
    std::vector<uint8_t> segment;
    size_t segments;
    bool write_failed;
};

bool prepare_stream_file(void* context, size_t item, size_t slot, size_t& memory) {
    batch_pack& run = *static_cast<batch_pack*>(context);
    // False means there are no more inputs. An input that cannot be read still returns true, so
    // that its turn comes in write_stream_segment and the problem is reported in order.
    if (item >= run.inputs->size()) return false;
    input_work& job = run.jobs[slot];
    input_facts facts;
    clear_input_work(job);
    job.read = read_input((*run.inputs)[item], job.input, input_limit(), facts, job.error);
    memory = job.read ? pack_memory(*run.options, job.input) : 0;
    // A file over the memory budget is marked as not read and its estimate set to 0; the write
    // step then counts it as failed, with the budget's message.
    if (job.read && !fits_memory_budget(memory, job.error)) {
        job.read = false;
        memory = 0;
    }
    return true;
}

void pack_stream_file(void* context, size_t slot, int32_t threads) {
    batch_pack& run = *static_cast<batch_pack*>(context);
    convert_input(packing, *run.options, run.jobs[slot], threads);
}

// Reports the file and writes its segment, in input order; false when
// writing failed.
bool write_stream_segment(void* context, size_t item, size_t slot) {
    batch_pack& run = *static_cast<batch_pack*>(context);
    const input_name& input = (*run.inputs)[item];
    run_report& report = *run.report;
    input_work& job = run.jobs[slot];
    // Sizes and segment are taken before release_input_work gives up the job's buffers, so they
    // are not held during a slow write. The fields read after it (read, converted, error and
    // notes) must survive that call.
    const size_t size = job.input.size();
    const size_t packed_size = job.output.size;
    if (job.converted) {
        run.segment.clear();
        append_batch_segment(run.segment, job.output.data, job.output.size);
    }
    release_input_work(job);
    if (!job.read) {
        report_problem(report, input.path, job.error);
        // Counted with size 0, whereas a file that was read but not converted is counted as
        // refused with its real size.
        count_failed(report, 0);
        return true;
    }
    if (!job.converted) {
        report_problem(report, input.path, std::string("not packed: ") + job.error);
        count_refused(report, size);
        return true;
    }
    std::string error;
    if (!write_to_output(*run.output, run.segment.data(), run.segment.size(), error)) {
        report_problem(report, run.options->batch == "-" ? "standard output" : run.options->batch, error);
        count_failed(report, size);
        // With 10 inputs and a failure at item 3, 10 - 3 - 1 = 6 were not reached.
        const size_t left = run.inputs->size() - item - 1;
        report_problem(report, "", "stopped at this write error; " + file_count(left) + " not reached");
        count_not_reached(report, left);
        run.write_failed = true;
        return false;
    }
    // Counts segments written, not inputs: if the second of three inputs is refused, the third
    // becomes segment 2.
    ++run.segments;
    note_outcome(report, input.path, size, packed_size, job.notes);
    report_line(report, done_line(packing, input.path, "segment " + std::to_string(run.segments), size, packed_size,
                                  job.notes));
    count_done(report, size, packed_size);
    return true;
}

int pack_to_batch(const command_options& options, const std::vector<input_name>& inputs, run_report& report) {
    // The copy lets the plan treat the batch path like a file named with -o, so its link is
    // followed and a device or pipe there is accepted.
    command_options stream_options = options;
    stream_options.has_output = true;
    stream_options.output = options.batch;
    output_plan plan;
    start_output_plan(plan, stream_options, inputs);
    // Several inputs make start_output_plan take the output for a folder. It must be reset before
    // output_allowed and batch_settings, which would otherwise not see the stream as named by the
    // user.
    plan.into_folder = false;
    std::string error;
    output_file output{};
    // The check comes first, so a refused stream is never opened.
    if (!output_allowed(plan, named_place(options.batch), error) ||
        !open_output(output, named_place(options.batch), batch_settings(plan, options, inputs), error)) {
        report_problem(report, options.batch == "-" ? "standard output" : options.batch, error);
        return exit_failure;
    }
    batch_pack run{&options, &inputs, &report, &output, {}, {}, 0, false};
    const ordered_settings settings = file_run_settings(options, inputs.size());
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, prepare_stream_file, pack_stream_file, write_stream_segment, input_ready<batch_pack>,
                                         release_thread_memory});
    if (run.write_failed) {
        // A stream broken off in the middle is dropped whole. An input that failed or was refused
        // does not lead here: it is left out, and the stream is still finished.
        abandon_output(output);
        print_run_summary(report, "packed", sizes_with_saving, " (left out of the stream)");
        return exit_failure;
    }
    bool finished = finish_output(output, error);
    // This must come before sync_written_folders, because it registers the folder to be synced. If
    // only that sync fails, the command reports failure although the stream already stands under
    // its name.
    if (finished) note_written(plan, output);
    if (!finished || !sync_written_folders(plan, error)) {
        report_problem(report, options.batch, error);
        clear_progress(report.progress);
        return exit_failure;
    }
    print_run_summary(report, "packed", sizes_with_saving, " (left out of the stream)");
    return run_status(report);
}

}  // namespace

int run_pack(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    if (!start_run(options, jpeg_extensions, inputs, report)) return run_status(report);
    return options.has_batch ? pack_to_batch(options, inputs, report) : run_each_file(options, inputs, packing, report);
}
