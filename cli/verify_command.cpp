// qex verify: tells each file that does not round-trip through a packed
// file, and why; writes nothing. A JPEG file is packed and rebuilt in memory
// and compared; a packed file can only be converted.
#include "cli/commands.h"
#include "cli/file_access.h"
#include "cli/packed_form.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"

namespace {

// Checks one file's bytes: true with what was found in `line`, false with
// the reason.
bool verify_bytes(const std::vector<uint8_t>& data, int32_t threads, std::string& line, size_t& plain_containers) {
    byte_span bytes{data.data(), data.size()};
    // The content decides the path, not the file name: whatever does not look packed is handed to
    // the packer as a JPEG file.
    if (looks_like_packed_file(bytes)) {
        byte_span container{};
        packed_facts facts;
        // On failure line receives the reason, so the same string serves for both outcomes.
        if (!container_of_packed_file(bytes, threads, container, facts, line)) return false;
        conversion_result result = convert_container_from(container.data, container.size);
        // Unlike qex unpack there is no salvage here: a damaged container fails even when an image
        // could still be made from it.
        if (result.error_level >= 2) {
            line = std::string("does not convert: ") + result.message;
            return false;
        }
        // Converting without an error is not enough for a file that states the length and checksum
        // of its JPEG file.
        if (!rebuilt_jpeg_matches(facts, byte_span{result.jpeg, size_t(result.jpeg_size)}, line)) return false;
        // What the container records beyond the plain layout, if anything.
        pack_report no_reason;
        // Nothing was packed on this path, so the note is built with a cleared report.
        clear_report(no_reason);
        std::string note = recorded_facts_note(container.data, container.size, no_reason);
        // Only the compact form carries a checksum, so only it may be said to give its JPEG file
        // exactly.
        if (facts.form == form_compact) {
            line = "gives its " + std::to_string(result.jpeg_size) + "-byte JPEG file exactly (" + describe_form(facts) +
                   ": length and checksum match" + note + ")";
            return true;
        }
        // Counted only after the conversion succeeded; run_verify turns the total into its closing
        // note.
        ++plain_containers;
        line = "converts to a " + std::to_string(result.jpeg_size) + "-byte JPEG file (" + describe_form(facts) +
               ": not checked against the original" + note + ")";
        return true;
    }
    size_t container_size = 0;
    pack_report report;
    // The rebuilding and comparing happen inside this call, and proven_container() is read for the
    // note only after it succeeds.
    if (!pack_and_prove(data.data(), data.size(), container_size, report)) {
        line = std::string("does not round-trip: ") + report.message;
        return false;
    }
    line = "round-trips exactly (container " + std::to_string(container_size) + " bytes" +
           recorded_facts_note(proven_container(), container_size, report) + ")";
    return true;
}

}  // namespace

// Checks the inputs one after another and carries on after a failure, so one run reports every
// file that fails.
int run_verify(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    if (!start_run(options, any_extensions, inputs, report)) return exit_failure;
    size_t plain_containers = 0;
    std::vector<uint8_t> data;
    for (const input_name& input : inputs) {
        // Fresh for each input; it ends up holding either the finding or the reason for the
        // failure.
        std::string line;
        input_facts facts;
        if (!read_input(input.path, data, input_limit, facts, line)) {
            report_problem(report, input.path, line);
            count_failed(report, 0);
            continue;
        }
        if (verify_bytes(data, thread_count(options), line, plain_containers)) {
            report_line(report, shown_name(input.path) + ": " + line);
            // The output size is 0 because verifying writes no file.
            count_done(report, data.size(), 0);
        } else {
            report_problem(report, input.path, line);
            count_failed(report, data.size());
        }
    }
    print_run_summary(report, "verified", "failed", sizes_none);
    // Plain containers have been counted as done, so this note is what tells the user that their
    // check was weaker. It does not change the exit status.
    if (plain_containers) {
        report_line(report,
                    "qex: note: " + std::to_string(plain_containers) +
                        (plain_containers == 1 ? " plain container was" : " plain containers were") +
                        " only converted: a plain container carries no checksum, so a damaged one can convert to a "
                        "different JPEG file",
                    true);
    }
    return run_status(report);
}
