// qex's calls of libqex (include/qex.h): every format and codec step of the
// command is a call of the library, in a context that each thread working
// on files keeps for itself and that the command sets before each file. The
// command's own work is around them: files, names, order and messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qex.h"

struct byte_span {
    const uint8_t* data;
    size_t size;
};

// What a command asks of the library besides threads and memory: the form
// and level pack writes (verify, info and list ask what pack writes by
// default), and salvage for unpack.
struct library_settings {
    int32_t form;  // QEX_FORM_COMPACT or QEX_FORM_CONTAINER
    int32_t level;
    bool salvage;
};

constexpr library_settings default_library_settings = {QEX_FORM_COMPACT, QEX_LEVEL_DEFAULT, false};

// The calling thread's context, made on its first call and freed when the
// thread ends, set to `settings`, `threads` threads (>= 1) and the process's
// memory limit; null when memory for it cannot be had.
qex_context* thread_context(const library_settings& settings, int32_t threads);

// Gives back the memory the calling thread's context keeps from one file to
// the next: for worker threads, so that one that goes idle holds no file's
// memory (ordered_steps::let_go).
void release_thread_memory();

// The words for a thread that has no context.
extern const char* const no_context_words;

// Bytes the library made: appended by a write function, or a buffer the
// library handed over (qex_unpack_allocated).
struct byte_room {
    uint8_t* bytes;
    size_t capacity;
    size_t size;        // the bytes written
    bool from_library;  // freed with qex_free_buffer (else std::free)
};

// A qex_write_function that appends the bytes to the byte_room behind
// `user`.
int append_to_room(void* user, const void* bytes, size_t count);

// Takes over a buffer of the library's, the room's bytes given back first.
void take_library_buffer(byte_room& room, void* bytes, size_t size);

void release_room(byte_room& room);

// Whether the bytes are a packed file of any version (told apart from a
// JPEG file by their first bytes).
bool looks_like_packed_file(byte_span bytes);

// A phrase for the form of an inspected packed file: "compact file (format
// version 2, level 5, counting model, XXH3-64 checksum)", "plain container
// (format version 24, no checksum)", or for a compact file with embedded
// images their number and the level of the file's own.
std::string describe_form(const qex_info& info);

// What the container records beyond the plain layout, for a one-line
// verdict: "; recorded: " and the phrases, then "; why: " and the packer's
// reason for raw data when there is one; "" when it records nothing.
std::string recorded_note(const qex_info& info);
