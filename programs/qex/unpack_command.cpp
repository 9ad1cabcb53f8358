// qex unpack: the JPEG file of each packed file, made by the same converter
// as unqex, or the JPEG files of a batch stream.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "qex/batch_stream.h"
#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/output_file.h"
#include "qex/output_plan.h"
#include "qex/library_calls.h"

namespace {

library_settings unpack_settings(const command_options& options) {
    library_settings settings = default_library_settings;
    settings.salvage = options.salvage;
    return settings;
}

// Unpacks a packed file through the library, whose buffer is taken over,
// not copied. A damaged container that still gives an image (cut inside its
// coefficient arrays) fails, unless --salvage asks for that image with a
// warning. A compact file whose JPEG file does not have the length and
// checksum it states fails, whatever the options.
bool unpack_bytes(const command_options& options, input_work& work, int32_t threads) {
    qex_context* context = thread_context(unpack_settings(options), threads);
    if (!context) {
        work.error = no_context_words;
        return false;
    }
    void* jpeg = nullptr;
    size_t size = 0;
    const int status = qex_unpack_allocated(context, work.input.data(), work.input.size(), &jpeg, &size);
    if (status != QEX_OK) {
        work.error = qex_error_message(context);
        if (status == QEX_ERROR_SALVAGEABLE) work.error += " (--salvage writes the image made of what could be read)";
        return false;
    }
    take_library_buffer(work.storage, jpeg, size);
    work.output = byte_span{work.storage.bytes, size};
    work.warning = qex_warning_message(context);
    return true;
}

// What the library takes for it on one thread: the packed file, its
// container, the JPEG file (taken over) and the helpers' parts of it.
size_t unpack_memory(const command_options& options, const std::vector<uint8_t>& packed) {
    return size_t(qex_unpack_memory(thread_context(unpack_settings(options), 1), packed.data(), packed.size()));
}

const file_conversion unpacking = {false, "unpacked", "not unpacked", false, sizes_in_out, unpack_bytes,
                                   unpack_memory};

struct batch_unpack {
    const command_options* options;
    run_report* report;
    batch_reader reader;
    output_plan plan;
    input_facts stream_facts;  // of the stream
    input_facts facts;         // what the files get: the stream's permissions, no times
    bool to_stream;
    std::vector<input_work> jobs;  // by slot: the segments
    std::vector<uint8_t> segment;
};

bool read_segment(void* context, size_t /*item*/, size_t slot, size_t& memory) {
    batch_unpack& run = *static_cast<batch_unpack*>(context);
    input_work& job = run.jobs[slot];
    memory = 0;
    clear_input_work(job);
    if (!next_batch_segment(run.reader, job.input)) return false;
    job.read = !run.reader.segment_too_large;
    if (!job.read) job.error = "larger than " + std::to_string(input_limit()) + " bytes";
    if (job.read) memory = unpack_memory(*run.options, job.input);
    if (job.read && !fits_memory_budget(memory, job.error)) {
        job.read = false;
        memory = 0;
    }
    return true;
}

void unpack_segment(void* context, size_t slot, int32_t threads) {
    batch_unpack& run = *static_cast<batch_unpack*>(context);
    convert_input(unpacking, *run.options, run.jobs[slot], threads);
}

bool segment_ready(void* context, size_t /*item*/) { return batch_input_ready(static_cast<batch_unpack*>(context)->reader); }

// Reports the segment and writes its JPEG file, in stream order. The first
// error in writing stops the run: later files would fail alike, and a folder
// with gaps in its numbering misleads.
bool write_segment(void* context, size_t item, size_t slot) {
    batch_unpack& run = *static_cast<batch_unpack*>(context);
    const command_options& options = *run.options;
    run_report& report = *run.report;
    input_work& job = run.jobs[slot];
    const size_t count = item + 1;
    const size_t packed_size = job.input.size();
    std::string name = options.batch == "-" ? "standard input" : options.batch;
    name += ": segment " + std::to_string(count);
    std::string error;
    bool converted = job.converted;
    byte_span jpeg = job.output;
    if (!converted) {
        report_problem(report, name, "not unpacked: " + job.error);
        jpeg = byte_span{nullptr, 0};
    } else if (!job.warning.empty()) {
        report_problem(report, name, "warning: " + job.warning);
    }
    output_file output{};
    std::string target = "-";
    bool stopped = false;
    if (run.to_stream) {
        run.segment.clear();
        append_batch_segment(run.segment, jpeg.data, jpeg.size);
        stopped = !write_output_file(output, named_place("-"), output_settings{}, run.segment.data(), run.segment.size(),
                                     error);
    } else if (converted) {
        char file_name[32];
        std::snprintf(file_name, sizeof file_name, "%06zu.jpg", count);
        target = options.output + "/" + file_name;
        const output_place place{target, options.output, file_name};
        output_settings settings = settings_for(run.plan, place, run.facts);
        settings.has_mode = settings.has_owner = run.stream_facts.from_file;
        settings.mode = run.stream_facts.mode;
        settings.owner = run.stream_facts.owner;
        settings.group = run.stream_facts.group;
        if (!output_allowed(run.plan, place, error)) {
            report_problem(report, target, error);
            converted = false;
        } else if (!write_output_file(output, place, settings, jpeg.data, jpeg.size, error)) {
            stopped = true;
        }
    }
    release_input_work(job);
    if (stopped) {
        report_problem(report, target == "-" ? "standard output" : target, error + "; stopped at segment " +
                                                                              std::to_string(count));
        count_failed(report, packed_size);
        return false;
    }
    if (converted) {
        note_written(run.plan, output);
        count_done(report, packed_size, jpeg.size);
        report_line(report, name + ": unpacked into " + (run.to_stream ? "the stream" : target) + " (" +
                                std::to_string(jpeg.size) + " bytes)");
    } else {
        count_failed(report, packed_size);
    }
    return true;
}

// Writes the JPEG files of a batch stream into a folder or, for "-o -", as a
// batch stream to the standard output. The first error in writing stops the
// run.
int unpack_batch(const command_options& options, run_report& report) {
    std::string error;
    bool to_stream = options.output == "-";
    input_file input;
    if (!open_input(input, options.batch, error)) {
        report_problem(report, options.batch, error);
        return exit_failure;
    }
    batch_unpack run{&options, &report, batch_reader{}, output_plan{}, input_facts{}, input_facts{}, to_stream, {}, {}};
    output_plan& plan = run.plan;
    start_output_plan(plan, options, {input_name{options.batch, ""}});
    plan.into_folder = !to_stream;
    if (to_stream && !output_allowed(plan, named_place("-"), error)) {
        report_problem(report, "standard output", error);
        close_input(input);
        return exit_failure;
    }
    if (!output_folder_possible(plan, error)) {
        report_problem(report, "", error);
        close_input(input);
        return exit_usage;
    }
    if (!to_stream && !is_directory(options.output) && !make_directory(options.output, error)) {
        report_problem(report, options.output, error);
        close_input(input);
        return exit_failure;
    }
    struct stat info;
    if (input.facts.from_file && ::fstat(input.fd, &info) == 0 && S_ISREG(info.st_mode)) {
        start_progress(report.progress, 0, uint64_t(info.st_size), options.quiet);
    }
    // Every file gets the stream's permissions; a stream keeps no times.
    run.stream_facts = input.facts;
    run.facts = input.facts;
    run.facts.from_file = false;
    start_batch_reader(run.reader, input.fd);
    run.reader.limit = input_limit();
    const ordered_settings settings = file_run_settings(options, SIZE_MAX);
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, read_segment, unpack_segment, write_segment, segment_ready, release_thread_memory});
    const batch_reader& reader = run.reader;
    if (reader.failed) {
        report_problem(report, options.batch == "-" ? "standard input" : options.batch, std::strerror(reader.error));
        ++report.other_errors;
    }
    close_input(input);
    if (!sync_written_folders(plan, error)) {
        report_problem(report, "", error);
        ++report.other_errors;
    }
    print_run_summary(report, "unpacked", sizes_in_out);
    return run_status(report);
}

}  // namespace

int run_unpack(const command_options& options) {
    run_report report;
    if (options.has_batch) {
        start_report(report, options, 0, 0);
        return unpack_batch(options, report);
    }
    std::vector<input_name> inputs;
    if (!start_run(options, packed_extensions, inputs, report)) return run_status(report);
    return run_each_file(options, inputs, unpacking, report);
}
