// One band of the compact format: a run of whole MCU rows of every
// component, coded with a fresh arithmetic coder and a model that starts from
// its initial state, and no context from outside the band, so that any band
// decodes alone and bands decode on different threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compact/coefficient_model.h"
#include "compact/compact_image.h"
#include "compact/fast_model.h"

struct mixing_model;  // compact/mixing_model.h

// The models a thread codes bands with: the counting model, the fast model
// (~0.4 MB), and the mixing model (~16 MiB), made by the first band coded
// with it and kept. Every band starts the model it is coded with from its
// initial state (the mixing model takes the counting model's tables as its
// first input). A zeroed record has no mixing model made yet.
struct band_models {
    coefficient_model counting;
    fast_model fast;
    mixing_model* mixing;
};

// Frees the mixing model; the record can be used again afterwards.
void free_band_models(band_models& models);

struct compact_band {
    int32_t first_mcu_row;
    int32_t mcu_row_count;
};

enum compact_status : int32_t {
    compact_ok = 0,
    compact_bad_image,    // the geometry does not pass check_compact_image
    compact_bad_bands,    // the bands do not cut the MCU rows into runs in order
    compact_stream_short, // a band's stream ended before its last block
    compact_stream_long,  // a band's stream has bytes after its last block
    compact_differs,      // a band decodes to other coefficients than those it is checked against
    compact_no_memory,    // no room to decode a band into
    compact_band_too_large, // a band holds more blocks than a writer puts in one
};

// One plain sentence for a status.
const char* compact_status_text(compact_status status);

// True when the band lies within the image's MCU rows and is not empty.
bool band_fits(const compact_image& image, const compact_band& band);

// Appends the band's coded bytes to out, under the image's model. The image
// must pass check_compact_image and the band band_fits; arrays[c] holds
// component c's 64 arrays (compact_component_bytes). `models` are the calling
// thread's (compact/compact_context.h). False when there is no memory for
// the model.
bool encode_band(const compact_image& image, const uint8_t* const arrays[], const compact_band& band,
                 band_models& models, std::vector<uint8_t>& out);

// Decodes the band's blocks into arrays[c] (the container layout): every
// coefficient of them is written, other blocks are not touched. Whatever the bytes, it reads only data[0, size),
// writes only the band's blocks and ends; damaged bytes give wrong
// coefficients and, where the coder can tell, compact_stream_short or long.
compact_status decode_band(const compact_image& image, uint8_t* const arrays[], const compact_band& band,
                           const uint8_t* data, size_t size, band_models& models);

// Bytes of component c's 64 arrays for the band's blocks alone.
size_t band_component_bytes(const compact_image& image, int32_t c, const compact_band& band);

// decode_band into arrays[c] that hold the band's blocks alone
// (band_component_bytes each): 64 arrays laid out as a container's, of the
// band's block rows only, its first row first.
compact_status decode_band_alone(const compact_image& image, uint8_t* const arrays[], const compact_band& band,
                                 const uint8_t* data, size_t size, band_models& models);

// encode_band under the counting model from a given state, which the band's
// blocks then adapt: for training the model's initial state
// (tools/train_model_priors.cpp).
void encode_band_from(const compact_image& image, const uint8_t* const arrays[], const compact_band& band,
                      coefficient_model& model, std::vector<uint8_t>& out);
