// qex's calls of libqex (include/qex.h): every format and codec step of the
// command is a call of the library, in a context that each thread working
// on files keeps for itself and that the command's options set before each
// file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qex.h"
#include "qex/command_line.h"

struct byte_span {
    const uint8_t* data;
    size_t size;
};

// The calling thread's context, made on its first call, with the options'
// level, form and salvage, `threads` threads and the process's memory limit.
qex_context* thread_context(const command_options& options, int32_t threads);

// Gives back the memory the calling thread's context keeps from one file to
// the next: for worker threads, so that one that goes idle holds no file's
// memory (ordered_steps::let_go).
void release_thread_memory();

// A qex_write_function that appends the bytes to the std::vector<uint8_t>
// behind `user`.
int append_bytes(void* user, const void* bytes, size_t count);

// Whether the bytes are a packed file of a form qex reads (any version is
// told apart from a JPEG file by its first bytes).
bool looks_like_packed_file(byte_span bytes);

// A phrase for the form of an inspected packed file: "compact file (format
// version 2, level 5, ... model, XXH3-64 checksum)".
std::string describe_form(const qex_info& info);

// What the container records beyond the plain layout, for a one-line
// verdict: "; recorded: " and the phrases, then "; why: " and the packer's
// reason for raw data when there is one; "" when it records nothing.
std::string recorded_note(const qex_info& info);
