// The bands of a compact image decoded in order into a few rooms of a band's
// size and handed to the converter as a coefficient feed
// (image/coefficient_feed.h): the rows of a band are coded as soon as it
// is decoded, then its room takes a later band, so that the image's
// coefficients are never held whole.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compact/band_codec.h"
#include "compact/compact_context.h"
#include "image/coefficient_feed.h"

// Calls use(context, feed) on the calling thread with a feed of the bands
// (checked by band_offsets first). The bands are decoded in band order by
// `threads` threads: the calling thread, which decodes the next band
// whenever the band it is to code is not there yet, and threads - 1 helpers
// of the compact context's pool, whose tasks start when the first band is
// taken; at most threads + 1 bands are decoded and not yet coded (one room
// each, the context's). `use` must not give the pool work of its own (the
// converter codes a feed on the calling thread alone). Returns compact_ok,
// or the first problem of a band taken (or of the band table); the helpers'
// tasks are stopped and waited for before it returns.
compact_status feed_bands(compact_context& compact, const compact_image& image, const compact_band* bands,
                          const size_t* sizes, size_t band_count, const uint8_t* data, size_t size, int32_t threads,
                          void (*use)(void* context, const coefficient_feed& feed), void* context);
