// qex verify: tells each file that does not round-trip through a packed
// file, and why; writes nothing. A JPEG file is packed and rebuilt in memory
// and compared; a packed file can only be converted.
#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/packed_form.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "converter/helper_threads.h"
#include "packer/rebuild_proof.h"

namespace {

// Checks one file's bytes: true with what was found in `line`, false with
// the reason.
bool verify_bytes(const std::vector<uint8_t>& data, int32_t threads, std::string& line, size_t& plain_containers) {
    byte_span bytes{data.data(), data.size()};
    if (looks_like_packed_file(bytes)) {
        byte_span container{};
        packed_facts facts;
        if (!container_of_packed_file(bytes, threads, container, facts, line)) return false;
        conversion_result result = convert_packed_container(facts, container);
        if (result.error_level >= 2) {
            line = std::string("does not convert: ") + result.message;
            return false;
        }
        if (!rebuilt_jpeg_matches(facts, byte_span{result.jpeg, size_t(result.jpeg_size)}, line)) return false;
        // What the container records beyond the plain layout, if anything.
        pack_report no_reason;
        clear_report(no_reason);
        std::string note = recorded_facts_note(container.data, container.size, no_reason);
        if (facts.form == form_compact) {
            line = "gives its " + std::to_string(result.jpeg_size) + "-byte JPEG file exactly (" + describe_form(facts) +
                   ": length and checksum match" + note + ")";
            return true;
        }
        ++plain_containers;
        line = "converts to a " + std::to_string(result.jpeg_size) + "-byte JPEG file (" + describe_form(facts) +
               ": not checked against the original" + note + ")";
        return true;
    }
    size_t container_size = 0;
    pack_report report;
    if (!pack_and_prove(data.data(), data.size(), container_size, report)) {
        line = std::string("does not round-trip: ") + report.message;
        return false;
    }
    line = "round-trips exactly (container " + std::to_string(container_size) + " bytes" +
           recorded_facts_note(proven_container(), container_size, report) + ")";
    return true;
}

// One file of the run, from its reading to its line.
struct verify_job {
    bool read;
    bool right;
    size_t plain_containers;  // 1 for a plain container that converts
    size_t size;
    std::vector<uint8_t> data;
    std::string line;  // what was found, or why reading or checking failed
};

struct verify_run {
    const std::vector<input_name>* inputs;
    run_report* report;
    std::vector<verify_job> jobs;  // by slot
    size_t plain_containers;
};

bool read_file(void* context, size_t item, size_t slot, size_t& memory) {
    verify_run& run = *static_cast<verify_run*>(context);
    if (item >= run.inputs->size()) return false;
    verify_job& job = run.jobs[slot];
    input_facts facts;
    job.line.clear();
    job.right = false;
    job.plain_containers = 0;
    job.read = read_input((*run.inputs)[item], job.data, input_limit(), facts, job.line);
    job.size = job.data.size();
    memory = job.read ? inspection_memory(job.data) : 0;
    if (job.read && !fits_memory_budget(memory, job.line)) {
        job.read = false;
        memory = 0;
    }
    return true;
}

void verify_file(void* context, size_t slot, int32_t threads) {
    verify_job& job = static_cast<verify_run*>(context)->jobs[slot];
    set_conversion_threads(threads);
    job.right = job.read && verify_bytes(job.data, threads, job.line, job.plain_containers);
    std::vector<uint8_t>().swap(job.data);
}

bool report_file(void* context, size_t item, size_t slot) {
    verify_run& run = *static_cast<verify_run*>(context);
    const input_name& input = (*run.inputs)[item];
    const verify_job& job = run.jobs[slot];
    if (!job.read) {
        report_problem(*run.report, input.path, job.line);
        count_failed(*run.report, 0);
    } else if (job.right) {
        report_line(*run.report, shown_name(input.path) + ": " + job.line);
        count_done(*run.report, job.size, 0);
    } else {
        report_problem(*run.report, input.path, job.line);
        count_failed(*run.report, job.size);
    }
    run.plain_containers += job.plain_containers;
    return true;
}

}  // namespace

int run_verify(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    if (!start_run(options, any_extensions, inputs, report)) return run_status(report);
    verify_run run{&inputs, &report, {}, 0};
    const ordered_settings settings = file_run_settings(options, inputs.size());
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, read_file, verify_file, report_file, input_ready<verify_run>, release_thread_memory});
    const size_t plain_containers = run.plain_containers;
    print_run_summary(report, "verified", sizes_none);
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
