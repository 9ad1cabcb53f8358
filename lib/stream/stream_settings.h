// What a stream coder is asked to do, and how a run went.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status.h"
#include "compact/compact_level.h"

// The defaults, chosen on measurement (README, "Streams"): chunks of 8 MiB of
// other data, their whole length in zstd's window at level 3, which on tars
// of text and of documentation gives no more than `zstd -3` on the whole
// stream; a JPEG file counts as sixteen times its length (the model takes
// about a hundred times zstd's time on it), so that a chunk of photographs
// holds about half a MiB of them, or one larger photograph, and the chunks of
// a tar of photos keep every core busy.
constexpr size_t default_chunk_target = size_t(8) << 20;
constexpr int32_t default_zstd_level = 3;
constexpr size_t jpeg_work_weight = 16;
// The memory a stream coder keeps to by default, all its threads together.
constexpr size_t default_stream_memory = size_t(256) << 20;
// The largest JPEG file packed inside a stream: a chunk may grow by this much
// to hold one that starts before its end.
constexpr size_t default_largest_jpeg = size_t(32) << 20;
// The most JPEG files one chunk holds.
constexpr uint32_t most_jpegs_per_chunk = 4096;

struct stream_settings {
    int32_t threads = 1;                      // workers; 1 codes every chunk on the calling thread
    size_t memory = default_stream_memory;    // bound on what the coder holds, all threads together
    int32_t compact_level = compact_level_default;  // for the JPEG files (compact/compact_level.h)
    int32_t zstd_level = default_zstd_level;        // for the bytes that are no JPEG file (1 to 22)
    size_t chunk_target = default_chunk_target;
    size_t largest_jpeg = default_largest_jpeg;
    bool find_jpegs = true;  // false: every byte through zstd
};

// Where a coder's output goes: `write` takes the bytes in order and returns
// false when they cannot be written (the run then stops).
struct stream_sink {
    bool (*write)(void* context, const uint8_t* data, size_t size);
    void* context;
};


// What a run found and did, for reports and tests.
struct stream_counts {
    uint64_t raw_bytes;      // bytes of the stream's contents
    uint64_t coded_bytes;    // bytes of the qex stream
    uint64_t chunks;
    uint64_t jpegs_packed;   // JPEG files coded by the model
    uint64_t jpeg_bytes;     // their bytes
    uint64_t jpeg_packed_bytes;  // their compact files' bytes
    uint64_t jpegs_skipped;  // JPEG files found that stay in the zstd part (no gain, refused, too large)
    size_t peak_memory;      // the most memory the coder counted as held at once
};
