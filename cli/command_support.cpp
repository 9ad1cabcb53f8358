/*
 * Covers the steps around a command's actual work: printing errors, collecting inputs, and
 * choosing and checking output paths. output_path_for only derives a name, and output_allowed then
 * decides whether it may be written, given the inputs and the outputs written so far. The caller
 * has to keep that second list up to date for repeated names to be noticed.
 */
#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/file_access.h"
#include "cli/file_list.h"
#include "converter/memory_limit.h"

const size_t input_limit = largest_input();
const std::vector<std::string> jpeg_extensions = {".jpg", ".jpeg"};
const std::vector<std::string> container_extensions = {".qex"};

// The format follows printf, so file names and other outside text belong in the arguments, not in
// the format itself.
void print_error(progress_line& progress, const char* format, ...) {
    clear_progress(progress);
    std::fputs("qex: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

bool gather_inputs(const command_options& options, const std::vector<std::string>& extensions,
                   std::vector<std::string>& files) {
    std::string error;
    if (!expand_inputs(options.inputs, options.recursive, extensions, files, error)) {
        std::fprintf(stderr, "qex: %s\n", error.c_str());
        return false;
    }
    if (files.empty()) {
        std::fprintf(stderr, "qex: no files found\n");
        return false;
    }
    return true;
}

bool output_path_for(const command_options& options, size_t input_count, const std::string& input,
                     const std::vector<std::string>& input_extensions, const std::string& output_extension,
                     std::string& output, std::string& error) {
    if (options.has_output) {
        // With a single input, an output that is no existing directory is taken as the file name
        // itself, "-" included.
        if (input_count == 1 && !is_directory(options.output)) {
            output = options.output;
            return true;
        }
        if (!is_directory(options.output)) {
            error = "-o " + options.output + " must be an existing directory when there are several inputs";
            return false;
        }
        // Only the last part of the input path is kept, so a/x.jpg and b/x.jpg get the same output
        // path; output_allowed refuses the second one.
        std::string name = input == "-" ? "stdin" : std::filesystem::path(input).filename().string();
        output = (std::filesystem::path(options.output) /
                  replace_extension(name, input_extensions, output_extension))
                     .string();
        return true;
    }
    // Without -o the result goes beside its input, and the standard input goes to the standard
    // output.
    output = input == "-" ? "-" : replace_extension(input, input_extensions, output_extension);
    return true;
}

bool output_allowed(const command_options& options, const std::string& output, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& written, std::string& error) {
    if (output == "-") {
        if (stdout_is_terminal()) {
            error = "will not write binary data to a terminal (redirect the standard output)";
            return false;
        }
        return true;
    }
    // This loop and the next come before the test of options.force, so -f cannot overwrite an
    // input or an earlier result.
    for (const std::string& input : inputs) {
        if (same_file(input, output)) {
            error = output + " is an input; it is never overwritten";
            return false;
        }
    }
    for (const std::string& earlier : written) {
        if (same_file(earlier, output)) {
            error = output + " was already written by this command";
            return false;
        }
    }
    if (file_exists(output) && !options.force) {
        error = output + " exists (use -f to overwrite it)";
        return false;
    }
    // Reached with -f too, which replaces files but not directories.
    if (is_directory(output)) {
        error = output + " is a directory";
        return false;
    }
    return true;
}
