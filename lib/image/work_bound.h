// What a container may make the converter do. A header can declare a large
// frame and many scans while the container holds few of the coefficients
// they code (the rest read as 0), so a small container could buy unbounded
// work and output. Before anything is encoded, a container is refused when
// it has more scans than any encoder writes, or when the blocks its scans
// code (over all scans) exceed a fixed multiple of the blocks of coefficient
// data it holds plus an allowance for small images; and its JPEG file may
// grow to a fixed multiple of the container's size at most.
#pragma once
#include <cstddef>
#include <cstdint>

// Blocks coded per block of coefficients held. Real files code each block
// in a few scans (libjpeg's progressive script: 4 to 6), and a script with
// a scan for every band and bit stays far below this.
constexpr int64_t coded_blocks_per_held_block = 64;
// Blocks coded whatever the container holds: an image of 16 megapixels in
// one scan, or several scans of a smaller one, cut off anywhere.
constexpr int64_t coded_blocks_allowance = int64_t(1) << 18;

// The most blocks the scans of an image may code when `held_blocks` blocks
// of coefficient data are held.
inline int64_t allowed_coded_blocks(int64_t held_blocks) {
    return coded_blocks_per_held_block * held_blocks + coded_blocks_allowance;
}

struct image_state;
struct status_record;

// Checks image's header (its geometry set up) against the coefficient data
// image holds; false with the reason in verdict when the work is too much.
bool check_work_bound(const image_state& image, status_record& verdict);

// The largest JPEG file a container of `container_size` bytes may give: four
// times its size (real files are a tenth of it or less) and one MiB.
inline size_t output_bound(size_t container_size) { return 4 * container_size + (size_t(1) << 20); }
