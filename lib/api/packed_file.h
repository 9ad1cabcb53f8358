// The library's two ways, each written once: a JPEG file to its proven
// packed file, and a packed file back to its JPEG file (band by band where
// the compact file allows it, else through its container, then checked
// against the length and checksum it states). The C calls (qex_api.cpp) and
// the inspection (inspection.cpp) go through these.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/api_context.h"
#include "embedded/jpeg_coding.h"
#include "compact/compact_file.h"
#include "image/jpeg_output.h"

struct api_bytes {
    const uint8_t* data;
    size_t size;
};

// What a packed file is: QEX_KIND_COMPACT (with its header's facts) or
// QEX_KIND_CONTAINER; QEX_KIND_UNKNOWN before it is known.
struct packed_kind {
    int32_t kind;
    compact_file_facts compact;  // of a file with embedded images: its outer file's
    bool embedding;              // a compact file of version 3 (embedded/embedded_file.h)
    uint64_t jpeg_size;          // then: the whole file's length and checksum
    uint64_t jpeg_hash;
};

// Packs the JPEG file and proves it: the container rebuilds the file, and a
// compact file made of it decodes to exactly that container and states the
// file's length and checksum. On QEX_OK `packed` is the packed file, in the
// thread's container storage or in context.packed, valid until the
// context's next call; the warning says why data were kept as raw bytes.
int pack_jpeg(qex_context& context, api_bytes jpeg, api_bytes& packed);

// The container of a packed file and what the file is: `container` points
// into the bytes themselves or into context.container (for a file with
// embedded images, its outer file's: the file with their bytes zeroed).
int container_of_packed(qex_context& context, api_bytes packed, api_bytes& container, packed_kind& kind);

// How the JPEG file of a packed file is had.
struct unpack_request {
    // Null: the file is kept whole in the converter's buffer. Else the file
    // goes to `drain` as it is written, through the container's way.
    const jpeg_drain* drain;
    // Go through the container even where the bands would do (a caller that
    // looks at the container too).
    bool through_container;
    // A damaged container that still gives an image (cut inside its
    // coefficients) gives that image, with a warning.
    bool salvage;
};

struct unpacked_jpeg {
    packed_kind kind;
    api_bytes container;  // when the container's way was taken, else empty
    const uint8_t* jpeg;  // the converter's buffer (null with a drain)
    size_t size;
    bool converted;       // the container converted (what may still differ from the checksum)
    const char* message;  // the converter's message when it did not, valid until the next conversion
};

// The JPEG file of a packed file.
int jpeg_of_packed(qex_context& context, api_bytes packed, const unpack_request& request, unpacked_jpeg& out);

// The memory pack_jpeg of the JPEG file holds at most under the settings
// (qex_pack_memory).
uint64_t pack_memory(const api_settings& settings, const uint8_t* jpeg, size_t size);
// The records packing and rebuilding with embedded images work with: the
// context's own.
packing_parts packing_parts_of(qex_context& context);

// Whether the bytes start like a packed file of any version.
bool is_packed_file(api_bytes bytes);

// The sizes a packed file states before it is decoded: its container's and
// its JPEG file's; a plain container's own size stands for both. Both 0 for
// bytes that are no packed file this library reads, or that state more than
// `largest` (a context's largest_input_for).
void stated_sizes(api_bytes packed, size_t largest, size_t& container_size, size_t& jpeg_size);
