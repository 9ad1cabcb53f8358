/*
 * Holds the input limit and extension lists for the commands, and the common start of a run:
 * start_run expands the inputs into files, starts the report with their totals and counts what
 * could not be expanded as failed.
 */
#include <sys/stat.h>

#include "qex/commands.h"
#include "qex/library_calls.h"
#include "base/memory_limit.h"

size_t input_limit() { return largest_input(); }
const std::vector<std::string> jpeg_extensions = {".jpg", ".jpeg", ".jpe", ".jfif"};
const std::vector<std::string> packed_extensions = {".qex"};
const std::vector<std::string> any_extensions = {".jpg", ".jpeg", ".jpe", ".jfif", ".qex", ".qexb", ".jpgb"};

size_t inspection_memory(const std::vector<uint8_t>& data) {
    return size_t(qex_inspect_memory(thread_context(default_library_settings, 1), data.data(), data.size()));
}

bool start_run(const command_options& options, const std::vector<std::string>& extensions,
               std::vector<input_name>& files, run_report& report) {
    std::vector<std::string> problems;
    expand_inputs(options.inputs, options.recursive, extensions, files, problems);
    uint64_t total_bytes = 0;
    for (const input_name& file : files) {
        struct stat info;
        // The standard input and anything but a regular file add nothing, so the total can be less
        // than what is read.
        if (file.path != "-" && ::stat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            total_bytes += uint64_t(info.st_size);
        }
    }
    start_report(report, options, files.size(), total_bytes);
    for (const std::string& problem : problems) {
        report_problem(report, "", problem);
        count_failed(report, 0);
    }
    if (files.empty() && problems.empty()) {
        // Folders without such files: nothing to do, which is no error (as
        // zstd has it).
        std::string wanted;
        for (size_t i = 0; i < extensions.size(); ++i) {
            // A single extension gives "*.qex"; the JPEG list gives "*.jpg, *.jpeg, *.jpe or
            // *.jfif".
            wanted += (i == 0 ? "*" : i + 1 == extensions.size() ? " or *" : ", *") + extensions[i];
        }
        if (!options.quiet) report_problem(report, "", "no " + wanted + " files found; nothing to do");
    }
    // False covers both nothing found and nothing but problems; only the latter has been counted
    // as failed.
    return !files.empty();
}
