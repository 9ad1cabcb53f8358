// qex unpack: the JPEG file of each packed file, made by the same converter
// as unqex, or the JPEG files of a batch stream.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "cli/batch_stream.h"
#include "cli/commands.h"
#include "cli/file_access.h"
#include "cli/file_runner.h"
#include "cli/output_file.h"
#include "cli/output_plan.h"
#include "converter/convert.h"

namespace {

// Converts a packed file; on success the JPEG file is at converted_jpeg(). A
// damaged container that still gives an image (cut inside its coefficient
// arrays) fails, unless --salvage asks for that image with a warning. A
// compact file whose JPEG file does not have the length and checksum it
// states fails, whatever the options.
bool unpack_bytes(const command_options& options, const std::vector<uint8_t>& packed, std::vector<uint8_t>& /*storage*/,
                  byte_span& jpeg, std::string& error, std::string& warning) {
    byte_span container{};
    packed_facts facts;
    if (!container_of_packed_file(byte_span{packed.data(), packed.size()}, thread_count(options), container, facts,
                                  error)) {
        return false;
    }
    conversion_result result = convert_container_from(container.data, container.size);
    if (result.error_level >= 2) {
        bool salvageable = result.jpeg_size > 0;
        if (!(options.salvage && salvageable)) {
            error = std::string("does not convert: ") + result.message +
                    (salvageable ? " (--salvage writes the image made of what could be read)" : "");
            return false;
        }
        warning = std::string("damaged container (") + result.message +
                  "): wrote the image made of what could be read";
    }
    jpeg = byte_span{result.jpeg, size_t(result.jpeg_size)};
    return rebuilt_jpeg_matches(facts, jpeg, error);
}

const file_conversion unpacking = {false, "unpacked", "failed", "not unpacked", sizes_in_out, unpack_bytes};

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
    output_plan plan;
    start_output_plan(plan, options, {input_name{options.batch, ""}});
    plan.into_folder = !to_stream;
    if (to_stream && !output_allowed(plan, "-", error)) {
        report_problem(report, "standard output", error);
        close_input(input);
        return exit_failure;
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
    input_facts facts = input.facts;
    facts.from_file = false;
    batch_reader reader;
    start_batch_reader(reader, input.fd);
    reader.limit = input_limit;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> storage;
    std::vector<uint8_t> segment;
    size_t count = 0;
    bool stopped = false;
    while (!stopped && next_batch_segment(reader, packed)) {
        ++count;
        std::string name = options.batch == "-" ? "standard input" : options.batch;
        name += ": segment " + std::to_string(count);
        byte_span jpeg{};
        std::string warning;
        if (reader.segment_too_large) error = "larger than " + std::to_string(input_limit) + " bytes";
        bool converted = !reader.segment_too_large && unpack_bytes(options, packed, storage, jpeg, error, warning);
        if (!converted) {
            report_problem(report, name, "not unpacked: " + error);
            jpeg = byte_span{nullptr, 0};
        } else if (!warning.empty()) {
            report_problem(report, name, "warning: " + warning);
        }
        output_file output{};
        std::string target = "-";
        if (to_stream) {
            segment.clear();
            append_batch_segment(segment, jpeg.data, jpeg.size);
            stopped = !write_output_file(output, "-", output_settings{}, segment.data(), segment.size(), error);
        } else if (converted) {
            char file_name[32];
            std::snprintf(file_name, sizeof file_name, "%06zu.jpg", count);
            target = options.output + "/" + file_name;
            output_settings settings = settings_for(plan, target, facts);
            settings.has_mode = input.facts.from_file;
            settings.mode = input.facts.mode;
            if (!output_allowed(plan, target, error)) {
                report_problem(report, target, error);
                converted = false;
            } else if (!write_output_file(output, target, settings, jpeg.data, jpeg.size, error)) {
                // Later files would fail alike, and a folder with gaps in its
                // numbering misleads: stop here.
                stopped = true;
            }
        }
        if (stopped) {
            report_problem(report, target == "-" ? "standard output" : target, error + "; stopped at segment " +
                                                                                  std::to_string(count));
            count_failed(report, packed.size());
            break;
        }
        if (converted) {
            note_written(plan, output);
            count_done(report, packed.size(), jpeg.size);
            report_line(report, name + ": unpacked into " + (to_stream ? "the stream" : target) + " (" +
                                    std::to_string(jpeg.size) + " bytes)");
        } else {
            count_failed(report, packed.size());
        }
    }
    if (reader.failed) {
        report_problem(report, options.batch == "-" ? "standard input" : options.batch, std::strerror(reader.error));
        ++report.files_failed;
    }
    close_input(input);
    if (!sync_written_folders(plan, error)) {
        report_problem(report, "", error);
        ++report.files_failed;
    }
    print_run_summary(report, "unpacked", "failed", sizes_in_out);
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
    if (!start_run(options, packed_extensions, inputs, report)) return exit_failure;
    return run_each_file(options, inputs, unpacking, report);
}
