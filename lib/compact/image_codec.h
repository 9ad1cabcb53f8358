// The coefficients of a whole image in the compact format: the MCU rows cut
// into bands (a rule of the image alone, never of the machine), each band
// coded independently, on as many threads as the caller gives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compact/band_codec.h"
#include "compact/compact_context.h"
#include "compact/compact_image.h"
#include "compact/container_buffer.h"

// At most about this many blocks (all components) per band of the
// counting model: large enough that a band's model learns the image (each
// halving of the bands costs about 0.15% of size on a photograph), small
// enough for several bands per photograph.
constexpr int64_t band_target_blocks = 49152;

// The mixing model learns from more contexts, more slowly: its bands are
// four times as large (half a point more saving on photographs than bands
// of band_target_blocks), for files kept cold, at the price of fewer bands
// to decode in parallel.
constexpr int64_t mixing_band_target_blocks = 4 * band_target_blocks;

// The band target of a model (compact_image.h).
int64_t model_band_target(int32_t model);

// Blocks (all components) of one MCU row.
int64_t mcu_row_blocks(const compact_image& image);

// The most blocks a band of the image may hold: what plan_bands makes at
// most under the image's model: its band target and one MCU row more. A band
// table with a larger band is damaged.
int64_t largest_band_blocks(const compact_image& image);

// The bands of an image: ceil(blocks / target) runs of MCU rows, more than
// two rounded up to a multiple of four so that two or four threads get equal
// shares; at most one per MCU row; sizes differ by one row at most. The
// target is the image's model's (0 or less) unless a test makes images of
// many small bands (compact_context.band_target); the files made are valid
// compact files of any target (up to the model's).
std::vector<compact_band> plan_bands(const compact_image& image, int64_t target = 0);

// The bytes of coefficients one band holds at most, for planning memory:
// its share of the blocks (at most the largest band target) and one MCU row
// more, counted as that target too (every image up to the largest width but
// those with unusual sampling factors), 128 bytes each.
constexpr size_t band_room_bound = size_t(2 * mixing_band_target_blocks) * 128;

struct compact_streams {
    std::vector<compact_band> bands;
    std::vector<size_t> sizes;   // coded bytes per band
    std::vector<uint8_t> bytes;  // the bands' bytes, one after the other
};

// Codes every coefficient, on `threads` threads (>= 1: the calling thread
// and the context's helpers). The output does not depend on the threads.
// False when the image does not pass check_compact_image (or no memory).
bool encode_image(compact_context& context, const compact_image& image, const uint8_t* const arrays[],
                  int32_t threads, compact_streams& out);

// Decodes every band into arrays[c] (compact_component_bytes each). The
// bands must cut the image's MCU rows into runs in order and the sizes add
// up to `size`. The first band that fails stops the others (none starts
// after it); reports the first problem in band order.
compact_status decode_image(compact_context& context, const compact_image& image, const compact_band* bands,
                            const size_t* sizes, size_t band_count, const uint8_t* data, size_t size,
                            uint8_t* const arrays[], int32_t threads);

// Decodes every band, each into room of its own (one band at a time per
// thread), and compares its coefficients with arrays[c] (the layout
// decode_image writes): compact_ok when every one is the same, else the
// first band's problem in band order (compact_differs for a band that decodes
// to other coefficients). Takes a band's room per thread, not the image's.
compact_status check_image(compact_context& context, const compact_image& image, const compact_band* bands,
                           const size_t* sizes, size_t band_count, const uint8_t* data, size_t size,
                           const uint8_t* const arrays[], int32_t threads);

// Checks that the bands cut the image's MCU rows into runs in order, none
// larger than largest_band_blocks, and that their sizes add up to `size`
// (the image must pass check_compact_image too); their offsets into
// `offsets`.
compact_status band_offsets(const compact_image& image, const compact_band* bands, const size_t* sizes,
                            size_t band_count, size_t size, std::vector<size_t>& offsets);

// decode_band_alone with `models` into `room` (made large enough, its earlier
// bytes not kept): arrays[c] points at component c's 64 arrays there
// afterwards.
compact_status decode_band_into_room(const compact_image& image, const compact_band& band, const uint8_t* data,
                                     size_t size, container_buffer& room, band_models& models,
                                     uint8_t* arrays[]);
