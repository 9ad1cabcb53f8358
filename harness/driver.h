#pragma once
// The batch driver: checks the command line, opens the input and output and
// drives the pipeline over the input in blocks of 65,536 bytes. Returns the
// process exit code.
int run_driver(int argc, char** argv);

enum : int {
    exit_success = 0,
    exit_usage = 1,
    exit_input_not_opened = 2,
    exit_output_not_opened = 3,
    exit_write_failed = 4,
    exit_read_failed = 5,
};
