// A JPEG file packed into a proven packed file, and rebuilt: the compact
// file of it, made and proven as `qex pack` makes it (the container rebuilds
// the file, the compact file gives the container back), or, where images
// embedded in it (packer/embedded_images.h) pack smaller, a compact file of
// version 3 (embedded/embedded_file.h) that holds the file with their bytes
// zeroed and each of them packed the same way. Every part is proven; the
// rebuild checks each part and the whole file against its checksum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compact/compact_context.h"
#include "compact/container_buffer.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"

// What packing and rebuilding JPEG files works with, kept from one file to
// the next: the conversion (its buffers and helper threads), the compact
// coding (models, rooms; its pool the conversion's), the container the
// packer writes (after a pack, the file's own), the container a compact
// file decodes into when its bands cannot feed the rebuild. The records are
// the caller's (a library context's, a stream worker's); the conversion's
// threads are set by the caller.
struct packing_parts {
    conversion_context& conversion;
    compact_context& compact;
    container_storage& proof;
    container_buffer& decoded;
};

// The records of packing_parts owned together, for a thread that packs and
// rebuilds on its own (a stream's worker). A zeroed record is ready to use.
struct packing_context {
    conversion_context conversion;
    compact_context compact;
    container_storage packed;
    container_buffer decoded;
};

packing_parts parts_of(packing_context& context);

// Gives back everything the context holds (it may be used again).
void free_packing_context(packing_context& context);

// Gives back what the context keeps from one file to the next but its
// helper threads (container, rebuilt file, band models and rooms), so that
// an idle worker holds no file's memory.
void release_packing_memory(packing_context& context);

// Embedded images are packed this deep at most (the file itself at 0).
constexpr int32_t most_packing_depth = 2;

// What packing made.
struct packing_facts {
    bool kept_whole;        // the file's container keeps it whole (the packer could not read it as an image)
    uint32_t images;        // embedded images packed (0: a compact file of the file alone)
    size_t container_size;  // of the file's container (the outer file's, with images), in parts.proof
    pack_report report;     // the packer's report on the file (the outer file)
};

// How a JPEG file is packed.
struct packing_choice {
    int32_t level;           // of the compact files (compact/compact_level.h)
    int32_t threads;         // the calling one and helpers; the bytes do not depend on it
    int32_t embedded_depth;  // levels of embedded images packed (0: none looked for; at most most_packing_depth)
    // A file the packer keeps whole is packed too (a compact file of its
    // bytes); false refuses it before any compact file is made (a caller
    // whose zstd would do as well: the stream).
    bool whole_files;
    // A packed file of at least this many bytes cannot win (0: no bound):
    // packing gives up once its compact file is made, before the proof
    // (the stream's bound is what zstd makes of the bytes in their place).
    size_t size_bound;
};

// Packs the JPEG file into `packed` as `choice` says: images embedded in it
// packed where they pack smaller (each kept whole is left in the file).
// A failure (its message static) when it cannot be packed:
// status_unsupported when the packer refuses it (facts.report then holds the
// packer's reason) or keeps it whole and `choice` takes no whole file,
// status_damaged when the compact file made does not give it back; the
// compact file's codes when one cannot be made (compact/compact_file.h).
status pack_jpeg_with_images(const packing_parts& parts, const uint8_t* jpeg, size_t size, const packing_choice& choice,
                             std::vector<uint8_t>& packed, packing_facts& facts);

// The memory packing the file takes on top of its bytes: its container, the
// rebuild the proof compares, the compact file and what checks it (an
// embedded image's packing takes less than its file's).
size_t packing_memory(const uint8_t* jpeg, size_t size);

// What each thread beyond the first takes when packing or rebuilding a JPEG
// file of `container_size` bytes of container and `jpeg_size` of JPEG file
// on several: its band models and room (compact/compact_context.h) and its
// share of the rebuilt file.
size_t packing_thread_memory(size_t container_size, size_t jpeg_size);

// The sizes a packed file states: its JPEG file's and its largest
// container's (0 for bytes that are none).
void packed_sizes(const uint8_t* packed, size_t size, size_t& container_size, size_t& jpeg_size);

// The length of the JPEG file a packed file (a compact file of any version)
// states; false for bytes that are none.
bool packed_jpeg_size(const uint8_t* packed, size_t size, uint64_t& jpeg_size);

// Rebuilds the JPEG file of a packed file into `out`, which has room for
// exactly `jpeg_size` bytes: true only when every part rebuilt has the length
// and checksum its file states, and the whole file too. Otherwise a failure:
// status_damaged, or the code a compact file's call gives
// (compact/compact_file.h: a size beyond the limit, no memory).
status rebuild_jpeg_with_images(const packing_parts& parts, const uint8_t* packed, size_t size, uint8_t* out,
                                size_t jpeg_size, int32_t threads);

// The memory rebuilding a packed file takes on top of its bytes and of the
// room it is rebuilt into (0 when the bytes are no packed file).
size_t rebuilding_memory(const uint8_t* packed, size_t size);
