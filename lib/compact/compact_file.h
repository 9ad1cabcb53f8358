// The compact file: one coefficient container, made small. Its coefficients
// go through the band codec; every other byte of the container (header
// segments, padding bit, extra restart markers, trailing bytes, recorded
// facts, or the whole file of a whole-file container) goes through zstd as
// the container's "skeleton": the container with its coefficient arrays cut
// out. The file also states the JPEG file it stands for (length and XXH3-64)
// so that a rebuild can be checked.
//
// Layout, numbers little-endian:
//
//   offset size
//   0      4    magic 89 'Q' 'X' 'C' (byte 2 is never 24, a container's version)
//   4      1    format version: 2 (1: the first format, still read)
//   5      1    component count: 0 (a whole-file container) to 4
//   6      2    header length H: bytes from offset 0 to the component table;
//               40 in version 1, 48 in version 2; later writers may append
//               fields that older readers skip
//   8      8    length of the JPEG file
//   16     8    XXH3-64 of the JPEG file (seed 0)
//   24     4    length of the container
//   28     4    length of the skeleton
//   32     4    length of the skeleton's zstd frame
//   36     4    band count (0 for a whole-file container)
//   version 2 only (version 1 is level 0, the counting model, one zstd frame):
//   40     1    the level the file was made with (1 to 9; it only informs)
//   41     1    the coefficient model of the bands (compact_model)
//   42     1    how the skeleton is coded: 0, one zstd frame
//   43     1    0
//   44     4    flags: none is defined yet; a reader refuses a file with a
//               flag it does not know
//   H           per component: u32 offset in the skeleton where its arrays
//               go, u32 length of its arrays
//               the skeleton's zstd frame
//               per band: u32 MCU rows, u32 coded length
//               the bands' coded bytes, one after the other, to the end
//
// Every length read is checked against the bytes there are and against the
// converter's input limit (largest_input(), base/memory_limit.h) before
// anything is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compact/compact_context.h"
#include "compact/container_buffer.h"
#include "base/status.h"
#include "converter/convert.h"

constexpr uint8_t compact_magic[4] = {0x89, 'Q', 'X', 'C'};
constexpr uint8_t compact_format_version = 2;  // what is written
constexpr uint8_t compact_first_format_version = 1;
// The version of a compact file that holds a JPEG file with embedded images
// (embedded/embedded_file.h): a wrapper around compact files of versions 1
// and 2, which this file's readers do not take.
constexpr uint8_t compact_embedding_version = 3;
static_assert(compact_embedding_version > compact_format_version, "the versions of the compact format differ");
// The newest version qex reads, this file's readers and the wrapper's.
constexpr uint8_t compact_newest_version = compact_embedding_version;
constexpr size_t compact_first_header_size = 40;
constexpr size_t compact_fixed_header_size = 48;
constexpr uint32_t compact_known_flags = 0;

// What the fixed header and the tables of a compact file say.
struct compact_file_facts {
    int32_t version;
    int32_t level;  // 0 for version 1
    int32_t model;  // compact_model
    int32_t skeleton_coding;
    uint32_t flags;
    int32_t component_count;  // 0: a whole-file container
    uint64_t jpeg_size;
    uint64_t jpeg_hash;
    uint32_t container_size;
    uint32_t skeleton_size;
    uint32_t skeleton_packed_size;
    uint32_t band_count;
    size_t band_bytes;  // coded coefficient bytes of all bands
};

// The checksum a compact file keeps of its JPEG file.
uint64_t jpeg_checksum(const uint8_t* jpeg, size_t size);

// True when the bytes start with the magic of a compact file (of any
// version); a compact file is told apart by these four bytes alone.
bool has_compact_magic(const uint8_t* data, size_t size);

// True for the format versions this reader reads.
inline bool compact_version_known(int32_t version) {
    return version >= compact_first_format_version && version <= compact_format_version;
}

// True when the bytes start with the magic and a version this reader reads.
bool looks_like_compact_file(const uint8_t* data, size_t size);

// Reads the fixed header and checks that the tables and the zstd frame lie
// within the bytes. A failure's message is one sentence, static, as it is
// for every call below: status_damaged for a damaged or cut file,
// status_unsupported for a version, model, coding or flag this reader does
// not know, status_too_large for a size beyond the limit. `largest` bounds
// the sizes it may state (largest_input_for; 0: the process's limit).
status read_compact_facts(const uint8_t* data, size_t size, compact_file_facts& facts, size_t largest = 0);

// The calls that code or decode bands work with a compact context (the
// models, rooms and pool of compact/compact_context.h), `threads` of them
// at most: the calling thread and the pool's helpers.

// Makes the compact file of a container (any container the converter reads,
// whole-file ones included) that gives the JPEG file `jpeg`, at `level`
// (compact_level.h: 1 to 9). `threads` (>= 1) codes bands in parallel; the
// bytes do not depend on it. status_damaged when the container cannot be
// read, status_invalid_argument when the level is not one, status_too_large
// beyond the memory limit.
status make_compact_file(compact_context& compact, const uint8_t* container, size_t container_size, const uint8_t* jpeg,
                         size_t jpeg_size, int32_t threads, int32_t level, std::vector<uint8_t>& out);

// The same with the coefficient model and the skeleton coding given (a
// coding below 0: the level's): a file of `level` stating `model` (the
// golden files are made again with the model and the coding they state,
// which stay when a level is given others). A skeleton that coding 2 may not
// hold takes coding 1 (skeleton_coding.h).
status make_compact_file_with_model(compact_context& compact, const uint8_t* container, size_t container_size,
                                    const uint8_t* jpeg, size_t jpeg_size, int32_t threads, int32_t level,
                                    int32_t model, int32_t skeleton_coding, std::vector<uint8_t>& out);

// The same at the default level.
status make_compact_file(compact_context& compact, const uint8_t* container, size_t container_size, const uint8_t* jpeg,
                         size_t jpeg_size, int32_t threads, std::vector<uint8_t>& out);

// The container a compact file holds, into `out`, and its facts. A failure
// when the file is damaged, cut short or of another version
// (read_compact_facts' codes; status_out_of_memory when a band's room
// cannot be had); a damage that still decodes is caught by
// compact_jpeg_matches afterwards.
status container_of_compact_file(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                                 std::vector<uint8_t>& out, compact_file_facts& facts);

// The same into `out`, whose room is kept from call to call and not
// zero-filled (out.size is 0 after a failure).
status container_of_compact_file(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                                 container_buffer& out, compact_file_facts& facts);

// The same into the first facts.container_size bytes of `out`, which has
// room for `capacity` bytes and must not overlap the data
// (status_invalid_argument when the container does not fit).
status container_of_compact_file_into(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                                      uint8_t* out, size_t capacity, compact_file_facts& facts);

// Success when the compact file decodes to exactly `container`: its header
// parts are the container's and every band decodes to the container's
// coefficients (one band at a time per thread: a band's room, not a second
// container). status_damaged when it does not.
status compact_file_gives(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                          const uint8_t* container, size_t container_size, compact_file_facts& facts);

// What jpeg_of_compact_file did.
enum band_rebuild : int32_t {
    rebuilt_by_bands,         // the JPEG file is in the result
    rebuild_needs_container,  // the header takes the container's way
    rebuild_failed,           // the file is damaged or refused: the status says why
};

// The JPEG file of a compact file, rebuilt without making its container: the
// bands are decoded in order into band-sized room and the converter codes
// each band's rows as it comes (compact/band_feed.h), on `threads` threads.
// Only a file whose header has one sequential scan of every component takes
// this way (image/coefficient_feed.h); the choice is the header's:
// rebuild_needs_container for every other, which the caller then converts
// through its container (container_of_compact_file and the converter).
// rebuilt_by_bands with the converter's result when the file converted
// without a message and has the length and checksum it states (the
// converter writes no more than the stated length); otherwise
// rebuild_failed with `outcome` saying why (a damaged band, the converter's
// message, a wrong checksum: status_damaged, or status_out_of_memory):
// the file is decoded once, and nothing else is to be tried. `outcome` is
// status_success for the other two. The conversion is the context's.
band_rebuild jpeg_of_compact_file(conversion_context& context, compact_context& compact, const uint8_t* data,
                                  size_t size, int32_t threads, conversion_result& result, compact_file_facts& facts,
                                  status& outcome);

// The message for a rebuilt JPEG file that compact_jpeg_matches refuses.
extern const char* const compact_jpeg_mismatch;

// The skeleton of a compact file (its container without the coefficient
// arrays: header segments, padding bit, extra restart markers, trailing
// bytes, recorded facts, or a whole-file container's file), its bands not
// decoded: what a listing shows at the cost of one zstd frame. A failure
// (read_compact_facts' codes) when the file's header or skeleton is damaged.
status skeleton_of_compact_file(const uint8_t* data, size_t size, std::vector<uint8_t>& skeleton,
                                compact_file_facts& facts);

// True when the rebuilt JPEG file has the length and checksum the compact
// file states.
bool compact_jpeg_matches(const compact_file_facts& facts, const uint8_t* jpeg, size_t size);


// The same checksum of a JPEG file handed over piece by piece, for a caller
// that never holds the file whole. Null when memory cannot be had.
struct jpeg_checksum_stream;
jpeg_checksum_stream* start_jpeg_checksum();
void add_to_jpeg_checksum(jpeg_checksum_stream* stream, const uint8_t* bytes, size_t size);
// The checksum of all the bytes added; frees the stream.
uint64_t end_jpeg_checksum(jpeg_checksum_stream* stream);
