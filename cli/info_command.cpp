// qex info: describes a JPEG file or a container.
#include <cstdio>

#include "cli/commands.h"
#include "cli/file_access.h"
#include "cli/packed_form.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "container/container_view.h"
#include "packer/jpeg_structure.h"
#include "packer/rebuild_proof.h"

namespace {

void print_trailing(size_t size) {
    std::printf("  bytes after the end of the image: %zu\n", size);
}

// A negative value means that the container holds no padding bit. Otherwise only the lowest bit is
// printed.
void print_padding(int32_t padding_bit) {
    if (padding_bit < 0) {
        std::printf("  padding bit: not stored (1)\n");
    } else {
        std::printf("  padding bit: %d\n", padding_bit & 1);
    }
}

void print_compact_facts(const compact_file_facts& facts) {
    std::printf("  JPEG file: %llu bytes, XXH3-64 %016llx\n", (unsigned long long)facts.jpeg_size,
                (unsigned long long)facts.jpeg_hash);
    std::printf("  bands: %u (%zu bytes of coded coefficients); other parts: %u bytes, %u through zstd\n",
                facts.band_count, facts.band_bytes, facts.skeleton_size, facts.skeleton_packed_size);
}

// Prints each fact as soon as it is known, so a file that fails halfway still shows what was
// found. Returns true only when the container converts and the JPEG file passes the check against
// `facts`.
bool describe_packed_file(const std::string& name, const std::vector<uint8_t>& data, int32_t threads) {
    std::printf("%s: packed file, %zu bytes\n", name.c_str(), data.size());
    byte_span container{};
    packed_facts facts;
    std::string error;
    // Fills both `container` and `facts`; without them nothing below has anything to work on, so a
    // failure ends the description.
    if (!container_of_packed_file(byte_span{data.data(), data.size()}, threads, container, facts, error)) {
        std::printf("  form: %s\n", error.c_str());
        return false;
    }
    std::printf("  form: %s\n", describe_form(facts).c_str());
    if (facts.form == form_plain_container) {
        std::printf("  checksum: none; a damaged plain container can convert to a different JPEG file\n");
    } else {
        print_compact_facts(facts.compact);
    }
    container_view view;
    pack_report report;
    // An unreadable layout does not end the description: the conversion below is tried regardless
    // and decides the result.
    bool readable = read_container_view(container.data, container.size, view, report);
    if (readable) {
        std::printf("  container format version: %d\n", view.version);
        // The image summary, padding bit and trailing size are printed only for containers that
        // are not marked whole_file.
        if (!view.whole_file) {
            image_summary summary;
            start_summary(summary);
            summarize_header(summary, view.header, view.header_size);
            print_summary(summary, view.extra_restart_markers, view.extra_restart_length, stdout);
            print_padding(view.padding_bit);
            print_trailing(view.trailing_size);
        }
        print_recorded_facts(view, "", stdout);
    } else {
        std::printf("  layout: %s\n", report.message);
    }
    conversion_result result = convert_container_from(container.data, container.size);
    // Levels 0 and 1 still count as converted; from 2 on the conversion failed and its message is
    // printed.
    bool converts = result.error_level < 2;
    // `converts` is tested first, so the result's bytes are looked at only after a successful
    // conversion. A mismatch turns the answer into a no.
    if (converts && !rebuilt_jpeg_matches(facts, byte_span{result.jpeg, size_t(result.jpeg_size)}, error)) {
        std::printf("  converts: no: %s\n", error.c_str());
        return false;
    }
    if (converts) {
        std::printf("  converts: yes, to a %lld-byte JPEG file\n", (long long)result.jpeg_size);
    } else {
        std::printf("  converts: no: %s\n", result.message);
    }
    return converts;
}

// Reads the structure and tries the packing independently, so a file that cannot be packed is
// still described as far as its segments were read. The return value tells only whether it packs.
bool describe_jpeg(const std::string& name, const std::vector<uint8_t>& data) {
    std::printf("%s: %zu bytes\n", name.c_str(), data.size());
    jpeg_structure structure;
    pack_report report;
    bool complete = read_jpeg_structure(data.data(), data.size(), structure, report);
    size_t container_size = 0;
    // Kept apart from `report`, which read_container_view also receives, so the packing message is
    // still intact when it is printed at the end.
    pack_report packing;
    bool packed = pack_and_prove(data.data(), data.size(), container_size, packing);
    // With no segment found there is nothing to summarise, so only the reason is given.
    if (!packed && structure.segments.empty()) {
        std::printf("  packs: no: %s\n", packing.message);
        return false;
    }
    image_summary summary;
    start_summary(summary);
    for (const jpeg_segment& segment : structure.segments) {
        summarize_segment(summary, data.data() + segment.offset, segment.size);
    }
    container_view view{};
    // proven_container() takes no argument and relies on the pack_and_prove call above, so it is
    // consulted only when that succeeded, with the size it returned.
    bool have_view = packed && read_container_view(proven_container(), container_size, view, report);
    print_summary(summary, have_view ? view.extra_restart_markers : nullptr,
                  have_view ? view.extra_restart_length : 0, stdout);
    if (have_view && !view.whole_file) print_padding(view.padding_bit);
    // trailing_begin is used only when the structure was read to its end. For a 1000-byte file
    // with trailing_begin 990 this prints 10.
    if (complete) print_trailing(data.size() - structure.trailing_begin);
    if (packed) {
        std::printf("  packs: yes, into a %zu-byte container that rebuilds it exactly\n", container_size);
        if (have_view) print_recorded_facts(view, packing.message, stdout);
    } else {
        report = packing;
        std::printf("  packs: no: %s\n", report.message);
    }
    return packed;
}

}  // namespace

// Describes the inputs in turn and goes on after a failure. An input counts as done when its
// description function returns true, so a JPEG file that does not pack counts as failed even
// though it was described.
int run_info(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    // `options` is const, so quiet is set on a copy, which start_run receives.
    command_options report_options = options;
    report_options.quiet = true;  // the description is the output: no progress line, no summary
    if (!start_run(report_options, any_extensions, inputs, report)) return exit_failure;
    std::vector<uint8_t> data;
    bool first = true;
    for (const input_name& input : inputs) {
        std::string error;
        input_facts facts;
        if (!read_input(input.path, data, input_limit, facts, error)) {
            report_problem(report, input.path, error);
            count_failed(report, 0);
            continue;
        }
        // The blank line separates descriptions. `first` changes only after a successful read, so
        // unreadable inputs at the start leave no empty line.
        if (!first) std::printf("\n");
        first = false;
        std::string name = shown_name(input.path);
        bool ok = looks_like_packed_file(byte_span{data.data(), data.size()}) ? describe_packed_file(name, data, thread_count(options))
                                                                               : describe_jpeg(name, data);
        if (ok) {
            // The output size is 0 because nothing is written.
            count_done(report, data.size(), 0);
        } else {
            count_failed(report, data.size());
        }
        // Sends each description out before the next input is read, even when the standard output
        // is a pipe or a file and therefore buffered.
        std::fflush(stdout);
    }
    return run_status(report);
}
