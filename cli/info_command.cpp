// qex info: describes a JPEG file or a container.
#include <cstdio>

#include "cli/commands.h"
#include "cli/file_access.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "container/container_view.h"
#include "packer/jpeg_structure.h"
#include "packer/rebuild_proof.h"

namespace {

void print_trailing(size_t size) {
    std::printf("  bytes after the end of the image: %zu\n", size);
}

void print_padding(int32_t padding_bit) {
    if (padding_bit < 0) {
        std::printf("  padding bit: not stored (1)\n");
    } else {
        std::printf("  padding bit: %d\n", padding_bit & 1);
    }
}

bool describe_container(const std::string& name, const std::vector<uint8_t>& data) {
    std::printf("%s: qex container, %zu bytes\n", name.c_str(), data.size());
    container_view view;
    pack_report report;
    bool readable = read_container_view(data.data(), data.size(), view, report);
    if (readable) {
        std::printf("  format version: %d\n", view.version);
        image_summary summary;
        start_summary(summary);
        summarize_header(summary, view.header, view.header_size);
        print_summary(summary, view.extra_restart_markers, view.extra_restart_length, stdout);
        print_padding(view.padding_bit);
        print_trailing(view.trailing_size);
    } else {
        std::printf("  layout: %s\n", report.message);
    }
    conversion_result result = convert_container_from(data.data(), data.size());
    bool converts = result.error_level < 2;
    if (converts) {
        std::printf("  converts: yes, to a %lld-byte JPEG file\n", (long long)result.jpeg_size);
    } else {
        std::printf("  converts: no: %s\n", result.message);
    }
    return converts;
}

bool describe_jpeg(const std::string& name, const std::vector<uint8_t>& data) {
    std::printf("%s: %zu bytes\n", name.c_str(), data.size());
    jpeg_structure structure;
    pack_report report;
    bool complete = read_jpeg_structure(data.data(), data.size(), structure, report);
    if (!complete && structure.segments.empty()) {
        std::printf("  packs: no: %s\n", report.message);
        return false;
    }
    image_summary summary;
    start_summary(summary);
    for (const jpeg_segment& segment : structure.segments) {
        summarize_segment(summary, data.data() + segment.offset, segment.size);
    }
    size_t container_size = 0;
    bool packed = complete && pack_and_prove(data.data(), data.size(), container_size, report);
    container_view view{};
    bool have_view = packed && read_container_view(proven_container(), container_size, view, report);
    print_summary(summary, have_view ? view.extra_restart_markers : nullptr,
                  have_view ? view.extra_restart_length : 0, stdout);
    if (have_view) print_padding(view.padding_bit);
    if (complete) print_trailing(data.size() - structure.trailing_begin);
    if (packed) {
        std::printf("  packs: yes, into a %zu-byte container that rebuilds it exactly\n", container_size);
    } else {
        std::printf("  packs: no: %s\n", report.message);
    }
    return packed;
}

}  // namespace

int run_info(const command_options& options) {
    std::vector<std::string> inputs;
    if (!gather_inputs(options, jpeg_extensions, inputs)) return exit_failure;
    progress_line progress;
    start_progress(progress, 0, true);
    size_t failures = 0;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        std::string error;
        if (!read_input(input, data, input_limit, error)) {
            print_error(progress, "%s: %s", input.c_str(), error.c_str());
            ++failures;
            continue;
        }
        if (i) std::printf("\n");
        std::string name = input == "-" ? "(standard input)" : input;
        bool ok = looks_like_container(data.data(), data.size()) ? describe_container(name, data)
                                                                  : describe_jpeg(name, data);
        failures += !ok;
        std::fflush(stdout);
    }
    return failures ? exit_failure : exit_success;
}
