// Reading the qex command's inputs, and the facts about files that its
// safety checks use. "-" stands for the standard input. Errors come in the
// system's words (strerror).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qex/file_list.h"

// What identifies a file on this system, for "is this output an input?".
struct file_identity {
    dev_t device;
    ino_t inode;
    bool operator==(const file_identity&) const = default;
};

struct file_identity_hash {
    size_t operator()(const file_identity& id) const { return size_t(id.device) * 1000003u ^ size_t(id.inode); }
};

// What a read input was: a file's permissions, times and identity, which its
// output inherits; nothing for the standard input.
struct input_facts {
    bool from_file;
    mode_t mode;  // permission bits
    uid_t owner;
    gid_t group;
    struct timespec access_time;
    struct timespec modification_time;
    file_identity identity;
};

// Reads the whole file (or the standard input for "-"), which may hold at
// most `limit` bytes; a regular file's size is checked before it is read.
// The standard input is refused when it is a terminal. Every file is opened
// without waiting: a named pipe, device or socket found in a folder (also
// one that took a file's place after the walk) is refused, never waited on;
// one named on the command line is then opened to be read as it comes.
// False with the reason in `error`.
bool read_input(const input_name& input, std::vector<uint8_t>& contents, size_t limit, input_facts& facts,
                std::string& error);

// True when reading the input waits for no other program: anything but the
// standard input, or a pipe, a socket or a character device named on the
// command line (one found in a folder is refused at once).
bool reads_without_waiting(const input_name& input);

// Reads a file or the standard input piece by piece (a batch stream).
struct input_file {
    int fd;
    bool close_at_end;
    input_facts facts;
};

bool open_input(input_file& input, const std::string& path, std::string& error);

// The same for a file of the run: one found in a folder is refused, not
// waited on, when it is a named pipe, device or socket (see read_input).
bool open_input(input_file& input, const input_name& name, std::string& error);
void close_input(input_file& input);

// Reads the whole of an opened input, as read_input does.
bool read_opened_input(input_file& input, std::vector<uint8_t>& contents, size_t limit, std::string& error);

// The first and the last `count` bytes of an opened regular file, read
// where they lie (the file's position is left alone); false for anything
// else, or a file shorter than 2 × count bytes.
bool file_ends(const input_file& input, uint8_t* head, uint8_t* tail, size_t count);

// The identity of an existing file (stat, links followed); false when it
// does not exist or cannot be examined.
bool identify_file(const std::string& path, file_identity& identity, struct stat* info = nullptr);

bool is_directory(const std::string& path);
// Makes the directory and its missing parents.
bool make_directory(const std::string& path, std::string& error);

// True when the standard output (input) is a terminal.
bool stdout_is_terminal();
bool stdin_is_terminal();

// The refusals for binary data and a terminal.
extern const char* const terminal_input_refusal;
extern const char* const terminal_output_refusal;
