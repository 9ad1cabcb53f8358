// qex unpack: the JPEG file of each container, made by the same converter
// as unqex; failures are reported with the converter's own message.
#include <cstdio>

#include "cli/batch_stream.h"
#include "cli/commands.h"
#include "cli/file_access.h"
#include "converter/convert.h"

namespace {

// Converts the container; on success the JPEG file is the first
// `jpeg_size` bytes of converted_jpeg().
bool convert(const std::vector<uint8_t>& container, size_t& jpeg_size, std::string& message) {
    conversion_result result = convert_container_from(container.data(), container.size());
    if (result.error_level >= 2) {
        message = result.message;
        return false;
    }
    jpeg_size = size_t(result.jpeg_size);
    return true;
}

int unpack_each(const command_options& options, const std::vector<std::string>& inputs) {
    progress_line progress;
    start_progress(progress, inputs.size(), options.quiet);
    std::vector<std::string> written;
    size_t failures = 0;
    std::vector<uint8_t> container;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        show_progress(progress, i, input);
        std::string output;
        std::string error;
        if (!output_path_for(options, inputs.size(), input, container_extensions, ".jpg", output, error)) {
            print_error(progress, "%s", error.c_str());
            return exit_usage;
        }
        if (!output_allowed(options, output, inputs, written, error)) {
            print_error(progress, "%s: not unpacked: %s", input.c_str(), error.c_str());
            ++failures;
            continue;
        }
        if (!read_input(input, container, input_limit, error)) {
            print_error(progress, "%s: %s", input.c_str(), error.c_str());
            ++failures;
            continue;
        }
        size_t jpeg_size = 0;
        if (!convert(container, jpeg_size, error)) {
            print_error(progress, "%s: cannot convert: %s", input.c_str(), error.c_str());
            ++failures;
            continue;
        }
        if (!write_output(output, converted_jpeg(), jpeg_size, error)) {
            print_error(progress, "%s: %s", output.c_str(), error.c_str());
            ++failures;
            continue;
        }
        written.push_back(output);
        if (options.verbose) {
            clear_progress(progress);
            std::fprintf(stderr, "%s: unpacked into %s (%zu bytes)\n", input.c_str(), output.c_str(), jpeg_size);
        }
    }
    clear_progress(progress);
    if (failures && inputs.size() > 1) {
        print_error(progress, "%zu of %zu containers not unpacked", failures, inputs.size());
    }
    return failures ? exit_failure : exit_success;
}

int unpack_batch(const command_options& options) {
    progress_line progress;
    start_progress(progress, 0, options.quiet);
    std::string error;
    bool to_stream = options.output == "-";
    if (to_stream && stdout_is_terminal()) {
        print_error(progress, "will not write binary data to a terminal (redirect the standard output)");
        return exit_failure;
    }
    if (!to_stream && !is_directory(options.output) && !make_directory(options.output, error)) {
        print_error(progress, "%s: %s", options.output.c_str(), error.c_str());
        return exit_failure;
    }
    input_file input;
    if (!open_input(input, options.batch, error)) {
        print_error(progress, "%s: %s", options.batch.c_str(), error.c_str());
        return exit_failure;
    }
    batch_reader reader;
    start_batch_reader(reader, input.fd);
    reader.limit = input_limit;
    std::vector<uint8_t> container;
    std::vector<uint8_t> segment;
    size_t count = 0;
    size_t failures = 0;
    int status = exit_success;
    while (next_batch_segment(reader, container)) {
        ++count;
        show_progress(progress, count - 1, "segment " + std::to_string(count));
        size_t jpeg_size = 0;
        if (reader.segment_too_large) error = "larger than " + std::to_string(input_limit) + " bytes";
        bool converted = !reader.segment_too_large && convert(container, jpeg_size, error);
        if (!converted) {
            print_error(progress, "%s: segment %zu: cannot convert: %s", options.batch.c_str(), count, error.c_str());
            ++failures;
            jpeg_size = 0;
        }
        if (to_stream) {
            segment.clear();
            append_batch_segment(segment, converted_jpeg(), jpeg_size);
            std::string write_error;
            if (!write_output("-", segment.data(), segment.size(), write_error)) {
                print_error(progress, "standard output: %s", write_error.c_str());
                status = exit_failure;
                break;
            }
            continue;
        }
        if (!converted) continue;
        char name[32];
        std::snprintf(name, sizeof name, "/%06zu.jpg", count);
        std::string output = options.output + name;
        if (!output_allowed(options, output, {options.batch}, {}, error) ||
            !write_output(output, converted_jpeg(), jpeg_size, error)) {
            print_error(progress, "%s: %s", output.c_str(), error.c_str());
            ++failures;
            continue;
        }
        if (options.verbose) {
            clear_progress(progress);
            std::fprintf(stderr, "%s: segment %zu unpacked into %s (%zu bytes)\n", options.batch.c_str(), count,
                         output.c_str(), jpeg_size);
        }
    }
    clear_progress(progress);
    if (reader.failed) {
        print_error(progress, "%s: read error", options.batch.c_str());
        status = exit_failure;
    }
    close_input(input);
    if (failures) {
        print_error(progress, "%zu of %zu containers not unpacked", failures, count);
        status = exit_failure;
    }
    return status;
}

}  // namespace

int run_unpack(const command_options& options) {
    if (options.has_batch) return unpack_batch(options);
    std::vector<std::string> inputs;
    if (!gather_inputs(options, container_extensions, inputs)) return exit_failure;
    return unpack_each(options, inputs);
}
