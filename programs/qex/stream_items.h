// verify, info and list of a qex stream among their inputs
// (qex/inspected_items.h): its records surveyed where they lie through
// libqex's qex_survey_stream_from, as zstd -l and xz -l read theirs, or the
// whole stream decompressed to nowhere, every chunk's and every end mark's
// checksums checked, as zstd -t tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qex.h"
#include "qex/inspected_items.h"

// False with what is wrong and where (the library's words) in `problem`.
bool survey_item(const inspected_item& item, int32_t threads, qex_stream_survey& survey, std::string& problem);

// Decompresses the stream through the library on `threads` threads, within
// `memory` bytes, writing nothing; `raw` is the bytes it gave. False with
// the damage, naming the chunk and its place.
bool check_stream_item(const inspected_item& item, int32_t threads, size_t memory, uint64_t& raw,
                       std::string& problem);

// The stream's length in bytes.
uint64_t stream_item_size(const inspected_item& item);

// The memory a stream's check holds: the decompressor's bound, within the
// memory limit's share of one file.
size_t stream_check_memory();

// "1 stream, 3 chunks, 12 JPEG files (2 repeated)" and the like: what the
// survey found, in words.
std::string chunk_words(const qex_stream_survey& survey);
std::string jpeg_words(const qex_stream_survey& survey);
