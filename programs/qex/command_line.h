// The qex command line: a command, options as getopt_long takes them
// (clustered short options, "-oFILE", "--output=FILE", unambiguous
// abbreviations of long options, "--" ends the options), and input paths.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum command_kind : int {
    command_none,
    command_pack,
    command_unpack,
    command_verify,
    command_info,
    command_list,
    // No command: any bytes compressed into a qex stream, or one
    // decompressed (-d), as zstd and xz work.
    command_stream,
};

struct command_options {
    command_kind command;
    std::vector<std::string> inputs;
    std::string output;  // -o
    bool has_output;
    std::string batch;  // --batch
    bool has_batch;
    bool recursive;
    bool force;
    bool update;         // -u: skip each output that exists and is at least as new as its input
    bool remove_inputs;  // --rm (-k, --keep: keep them, the default)
    bool verbose;
    bool quiet;
    bool no_sync;
    bool salvage;    // unpack: write what a damaged container gives
    bool container;  // pack: plain containers
    bool json;       // info, list: JSON on the standard output
    bool decompress; // the stream mode's -d
    int32_t level;    // pack: --level, -1 ... -9 (compact/compact_level.h)
    bool has_threads;
    int32_t threads;  // -T: threads in all (files at once, bands of a file); 0: one per core
    bool has_memory_limit;
    size_t memory_limit;  // -M, in bytes
    bool help;
    bool version;
};

// Exit statuses, as zstd's: 0 when every file succeeded or was skipped as
// up to date, 1 when any failed or was refused, 2 for a usage error.
constexpr int exit_success = 0;
constexpr int exit_failure = 1;  // some file failed
constexpr int exit_usage = 2;

constexpr int32_t max_threads = 256;

// The threads to use: -T, else QEX_THREADS, else one per core the process
// may run on (its CPU affinity); -T 0 and QEX_THREADS=0 ask for the last.
int32_t thread_count(const command_options& options);

// False with the reason in `error` for a command line that makes no sense.
bool parse_command_line(int argc, char** argv, command_options& options, std::string& error);

// Checks the environment variables qex reads (QEX_THREADS,
// QEX_MEMORY_LIMIT) and puts the memory limit in force: -M, else
// QEX_MEMORY_LIMIT, else the default. False with the reason for a value
// that does not read.
bool take_environment(const command_options& options, std::string& error);

// Whether pack or unpack writes to the standard output (-o -, -c, --batch -
// for pack, or the standard input alone with no -o): then, as zstd does,
// nothing but problems goes to standard error unless -v.
bool writes_standard_output(const command_options& options);

// "qex" or "qex pack": what the usage hint after an error names.
const char* command_name(command_kind command);

void print_help(std::FILE* out);
void print_command_help(command_kind command, std::FILE* out);
void print_version(std::FILE* out);
