#pragma once
// The batch driver: checks the command line, opens the input and output and
// drives the pipeline over the input as it arrives, in reads of up to 65,536
// bytes. What the pipeline has finished is written out before each read, so
// a caller that sends one segment and waits gets its answer.

// The process exit codes of the filter.
enum filter_exit_code : int {
    filter_exit_input_read_to_end = 0,
    filter_exit_too_few_arguments = 1,  // the usage went to stderr; nothing was opened
    filter_exit_input_not_opened = 2,   // the output was not touched
    filter_exit_output_not_opened = 3,
    filter_exit_write_failed = 4,
    filter_exit_read_failed = 5,
};

struct filter_files {
    int input;
    int output;
};

// Checks the command line and opens the input (argv[2]) and then the output
// (argv[3]), and makes a closed output pipe a write error instead of a
// signal. Returns filter_exit_input_read_to_end when both are open, or the
// exit code that tells what failed.
int open_filter_files(int argc, char** argv, filter_files& files);

// Runs the pipeline from files.input to files.output, with argv from argv[3]
// on as the converter's arguments. Returns the exit code.
int run_filter(int argc, char** argv, const filter_files& files);

// open_filter_files and run_filter in one.
int run_driver(int argc, char** argv);

// "unqex --version", alone: prints the version to the standard output and
// gives true, so that the program exits with 0. Any other command line is
// the filter's (fewer than four arguments give the usage and exit 1).
bool filter_version_shown(int argc, char** argv);
