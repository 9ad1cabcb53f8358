// The record behind qex_context (include/qex.h): the parameters, the words
// of the last failure, the internals' state records (`engine`: the
// conversion context with its image, scan coding, output and helper pool,
// and the storage of the container pack makes) and every buffer a call
// keeps for the next one. enter_context hands the parameters to the records
// at the start of every call. The memory limit's override, which the
// internals still take from the calling thread, is one reason why a context
// is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compact/compact_context.h"
#include "compact/container_buffer.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"
#include "qex.h"

struct api_settings {
    int32_t threads;       // 1 to 64
    size_t memory_limit;   // bytes
    int32_t level;         // compression level of compact files
    int32_t form;          // QEX_FORM_COMPACT or QEX_FORM_CONTAINER
    bool salvage;
    bool carry_tables;
    bool embedded_alone;  // QEX_EMBEDDED_ALONE: the file packed alone, its embedded images left in it
    size_t stream_memory;  // QEX_PARAM_STREAM_MEMORY
    bool no_new_threads;  // qex_start_threads was called: bands on the calling thread
};

// What qex_inspect's and qex_list's records point at, kept until the context's next call.
struct api_inspection {
    std::string layout_problem;
    std::string model_name;
    std::string frame_name;
    std::string frame_problem;
    std::string other_segments;
    std::vector<qex_scan_info> scans;
    std::vector<std::string> recorded;
    std::vector<const char*> recorded_pointers;
    std::string recorded_short;  // qex_list's
    std::string why;
    std::string problem;
    std::vector<qex_embedded_info> embedded;
};

// What the last successful pack found (qex_pack_info without the words).
struct api_pack_notes {
    qex_pack_info info;
    std::string why;
};

// The internals' state records.
struct api_engine {
    conversion_context conversion;  // rebuilds, and pack's proof
    container_storage proof;        // the container pack makes
    compact_context compact;        // the band models and rooms, on the conversion's pool
};

struct qex_context {
    api_settings settings;
    std::string error;    // the last failure's words, "" after a success
    std::string warning;  // the last success's warning, "" when none
    container_buffer container;   // a container decoded from a compact file
    std::vector<uint8_t> packed;  // the compact file qex_pack makes
    std::vector<uint8_t> rebuilt; // the JPEG file of a compact file with embedded images
    api_inspection inspection;
    api_pack_notes last_pack;
    api_engine engine;
};

// The defaults: one thread per core, the memory limit qex takes by default
// (base/memory_limit.h), level 5, compact files.
api_settings default_settings();

// The threads that code a compact file's bands.
int32_t band_threads(const qex_context& context);

// Clears the last call's words and hands the settings to the internals.
void enter_context(qex_context& context);

// Gives back the memory of the context's records and buffers.
void release_context_memory(qex_context& context);

// Frees the context's records (its helper threads end).
void free_engine(qex_context& context);

// Records a failure: `status` with its words; returns the status.
int fail(qex_context& context, int status, std::string words);

// Records a failed call on a compact file: a limit or a lack of memory as
// such, every other failure as damage (a version this library does not read
// is told apart by the caller, from the header).
int fail_compact(qex_context& context, const status& outcome);
