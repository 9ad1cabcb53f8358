// qex verify: says per file whether it round-trips through a container, and
// why not; writes nothing.
#include <cstdio>

#include "cli/commands.h"
#include "cli/file_access.h"
#include "container/container_view.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"

int run_verify(const command_options& options) {
    std::vector<std::string> inputs;
    if (!gather_inputs(options, jpeg_extensions, inputs)) return exit_failure;
    progress_line progress;
    start_progress(progress, inputs.size(), options.quiet);
    size_t failures = 0;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        show_progress(progress, i, input);
        std::string error;
        if (!read_input(input, data, input_limit, error)) {
            print_error(progress, "%s: %s", input.c_str(), error.c_str());
            ++failures;
            continue;
        }
        pack_report report;
        std::string line;
        bool ok;
        if (looks_like_container(data.data(), data.size())) {
            conversion_result result = convert_container_from(data.data(), data.size());
            ok = result.error_level < 2;
            line = ok ? "container, converts to a " + std::to_string(result.jpeg_size) + "-byte JPEG file"
                      : std::string("container, does not convert: ") + result.message;
        } else {
            size_t container_size = 0;
            ok = pack_and_prove(data.data(), data.size(), container_size, report);
            line = ok ? "ok, rebuilds exactly (container " + std::to_string(container_size) + " bytes" +
                            recorded_facts_note(container_buffer, container_size, report) + ")"
                      : std::string("cannot be rebuilt exactly: ") + report.message;
        }
        failures += !ok;
        clear_progress(progress);
        std::printf("%s: %s\n", input == "-" ? "(standard input)" : input.c_str(), line.c_str());
        std::fflush(stdout);
    }
    clear_progress(progress);
    if (inputs.size() > 1) {
        std::printf("%zu of %zu files round-trip\n", inputs.size() - failures, inputs.size());
    }
    return failures ? exit_failure : exit_success;
}
