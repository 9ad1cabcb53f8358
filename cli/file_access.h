// Whole-file reads and safe writes for the qex command. "-" stands for the
// standard input or output. A file is written under a temporary name beside
// its target and renamed into place once complete, so that a failure never
// leaves half a file behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file (or the standard input for "-"), which may hold at
// most `limit` bytes. False with the reason in `error`.
bool read_input(const std::string& path, std::vector<uint8_t>& contents, size_t limit, std::string& error);

// An output being written: a temporary file beside its target, renamed into
// place by finish_output, or the standard output.
struct output_file {
    int fd;
    std::string path;
    std::string temporary;
};

bool open_output(output_file& output, const std::string& path, std::string& error);
bool write_to_output(output_file& output, const uint8_t* data, size_t size, std::string& error);
// Completes the file: renames it into place. On failure it is removed.
bool finish_output(output_file& output, std::string& error);
// Removes an unfinished file.
void abandon_output(output_file& output);

// Writes size bytes to path (or the standard output for "-") in one go.
bool write_output(const std::string& path, const uint8_t* data, size_t size, std::string& error);

// Reads a file or the standard input piece by piece.
struct input_file {
    int fd;
    bool close_at_end;
};

bool open_input(input_file& input, const std::string& path, std::string& error);
// Reads up to `capacity` bytes; 0 at the end. -1 on an error.
long read_from_input(input_file& input, uint8_t* buffer, size_t capacity, std::string& error);
void close_input(input_file& input);

// True when both name the same existing file, or the same path.
bool same_file(const std::string& a, const std::string& b);

bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
bool make_directory(const std::string& path, std::string& error);

// True when the standard output is a terminal.
bool stdout_is_terminal();
