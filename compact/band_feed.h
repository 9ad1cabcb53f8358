// The bands of a compact image decoded in order into a few rooms of a band's
// size and handed to the converter as a coefficient feed
// (converter/coefficient_feed.h): the rows of a band are coded as soon as it
// is decoded, then its room takes a later band, so that the image's
// coefficients are never held whole.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compact/band_codec.h"
#include "converter/coefficient_feed.h"

// Calls use(context, feed) on the calling thread with a feed of the bands
// (checked by band_offsets first). With one thread the feed decodes each
// band when it is taken; with more, `threads` decoders start when the first
// band is taken and decode ahead in band order, at most threads + 2 bands
// ahead of the coding (one room each). Returns compact_ok, or the first
// problem of a band taken (or of the band table); the decoders are stopped
// and joined before it returns.
compact_status feed_bands(const compact_image& image, const compact_band* bands, const size_t* sizes,
                          size_t band_count, const uint8_t* data, size_t size, int32_t threads,
                          void (*use)(void* context, const coefficient_feed& feed), void* context);

// Gives back the rooms the calling thread keeps from one image to the next.
void release_feed_rooms();
