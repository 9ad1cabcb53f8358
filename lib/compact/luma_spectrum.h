// The luma at a chroma block's place seen at the chroma block's size: the
// spectrum of the luma signal averaged down to the chroma grid, computed
// from the luma blocks' own spectra (dequantised), so that the mixing model
// can ask what the luma does at each frequency of a chroma block (colour
// edges follow luminance edges).
#pragma once
#include <cstdint>

// The luma blocks covering a chroma block: across × down of them (1 or 2
// each way), their coefficients in natural order, dequantised, left to right
// then top to bottom. `quant` is the chroma component's (natural order, 1
// or more). out[p] is the luma spectrum at natural position p in the chroma
// component's quantised units × 4, bounded to ±2^20.
void luma_spectrum(const int32_t (*blocks)[64], int across, int down, const int16_t* quant, int32_t* out);
