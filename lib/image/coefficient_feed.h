// Coefficients handed to the converter band by band instead of lying in a
// container: the compact file decodes its bands in order into band-sized
// room, and the scan encoder codes each band's MCU rows as soon as it is
// there, so that the whole container is never made. Only an image whose
// header has one sequential scan of every frame component takes a feed
// (feed_fits_image); it is chosen on the header alone, before anything is
// decoded.
#pragma once
#include <cstdint>

// One band: a run of whole MCU rows, every component's 64 arrays laid out as
// a container's but for the band's block rows alone (its first row first).
struct feed_band {
    int32_t first_mcu_row;
    int32_t mcu_row_count;
    const uint8_t* arrays[4];
    int64_t block_count[4];  // values per array: the component's blocks in the band
};

struct coefficient_feed {
    int32_t band_count;
    // Waits for band `index` (asked for in rising order, each once); false
    // when it cannot be had (damaged, no memory).
    bool (*take)(void* context, int32_t index, feed_band& band);
    // The band is coded: its room may take another band.
    void (*done)(void* context, int32_t index);
    void* context;
};

struct image_state;

// True when the image the converter has just read (header and facts) can be
// coded from a feed: not a whole file, one scan, sequential coding, the scan
// names as many components as the frame has, not cut short, no raw scans.
bool feed_fits_image(const image_state& image);
