// qex pack: a proven container for each JPEG file, or one batch stream of
// them.
#include <cstdio>

#include "cli/batch_stream.h"
#include "cli/commands.h"
#include "cli/file_access.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"

namespace {

// Reads and packs one file; on success the container is at proven_container().
bool pack_file(const std::string& input, size_t& container_size, size_t& file_size, progress_line& progress) {
    std::vector<uint8_t> jpeg;
    std::string error;
    if (!read_input(input, jpeg, input_limit, error)) {
        print_error(progress, "%s: %s", input.c_str(), error.c_str());
        return false;
    }
    file_size = jpeg.size();
    pack_report report;
    if (!pack_and_prove(jpeg.data(), jpeg.size(), container_size, report)) {
        print_error(progress, "%s: not packed: %s", input.c_str(), report.message);
        return false;
    }
    return true;
}

void tell_packed(const command_options& options, progress_line& progress, const std::string& input,
                 const std::string& where, size_t file_size, size_t container_size) {
    if (!options.verbose) return;
    clear_progress(progress);
    std::fprintf(stderr, "%s: packed into %s (%zu bytes, container %zu bytes)\n", input.c_str(), where.c_str(),
                 file_size, container_size);
}

int pack_to_batch(const command_options& options, const std::vector<std::string>& inputs) {
    progress_line progress;
    start_progress(progress, inputs.size(), options.quiet);
    std::string error;
    if (!output_allowed(options, options.batch, inputs, {}, error)) {
        print_error(progress, "%s", error.c_str());
        return exit_failure;
    }
    output_file output;
    if (!open_output(output, options.batch, error)) {
        print_error(progress, "%s: %s", options.batch.c_str(), error.c_str());
        return exit_failure;
    }
    size_t failures = 0;
    size_t segments = 0;
    std::vector<uint8_t> segment;
    for (size_t i = 0; i < inputs.size(); ++i) {
        show_progress(progress, i, inputs[i]);
        size_t container_size = 0;
        size_t file_size = 0;
        if (!pack_file(inputs[i], container_size, file_size, progress)) {
            ++failures;
            continue;
        }
        segment.clear();
        append_batch_segment(segment, proven_container(), container_size);
        if (!write_to_output(output, segment.data(), segment.size(), error)) {
            print_error(progress, "%s: %s", options.batch.c_str(), error.c_str());
            abandon_output(output);
            return exit_failure;
        }
        ++segments;
        char where[64];
        std::snprintf(where, sizeof where, "segment %zu", segments);
        tell_packed(options, progress, inputs[i], where, file_size, container_size);
    }
    clear_progress(progress);
    if (!finish_output(output, error)) {
        print_error(progress, "%s: %s", options.batch.c_str(), error.c_str());
        return exit_failure;
    }
    if (failures) {
        print_error(progress, "%zu of %zu files not packed; the batch stream holds the other %zu", failures,
                     inputs.size(), segments);
        return exit_failure;
    }
    return exit_success;
}

int pack_each(const command_options& options, const std::vector<std::string>& inputs) {
    progress_line progress;
    start_progress(progress, inputs.size(), options.quiet);
    std::vector<std::string> written;
    size_t failures = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        show_progress(progress, i, input);
        std::string output;
        std::string error;
        if (!output_path_for(options, inputs.size(), input, jpeg_extensions, ".qex", output, error)) {
            print_error(progress, "%s", error.c_str());
            return exit_usage;
        }
        if (!output_allowed(options, output, inputs, written, error)) {
            print_error(progress, "%s: not packed: %s", input.c_str(), error.c_str());
            ++failures;
            continue;
        }
        size_t container_size = 0;
        size_t file_size = 0;
        if (!pack_file(input, container_size, file_size, progress)) {
            ++failures;
            continue;
        }
        if (!write_output(output, proven_container(), container_size, error)) {
            print_error(progress, "%s: %s", output.c_str(), error.c_str());
            ++failures;
            continue;
        }
        written.push_back(output);
        tell_packed(options, progress, input, output, file_size, container_size);
    }
    clear_progress(progress);
    if (failures && inputs.size() > 1) {
        print_error(progress, "%zu of %zu files not packed", failures, inputs.size());
    }
    return failures ? exit_failure : exit_success;
}

}  // namespace

int run_pack(const command_options& options) {
    std::vector<std::string> inputs;
    if (!gather_inputs(options, jpeg_extensions, inputs)) return exit_failure;
    return options.has_batch ? pack_to_batch(options, inputs) : pack_each(options, inputs);
}
