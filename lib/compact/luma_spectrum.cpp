#include "compact/luma_spectrum.h"

#include <algorithm>

namespace {

// pair[b][k][j] × 2^-12: how frequency j of the b-th of two neighbouring
// 8-point (orthonormal) spectra adds to frequency k of the 8-point spectrum
// of their 16 samples averaged in pairs: the 16-point transform's first
// eight entries over √2 (computed once in double precision and rounded).
// Its even rows are 2^11 at j = k / 2, the odd rows full.
constexpr int32_t pair[2][8][8] = {
    {{2048, 0, 0, 0, 0, 0, 0, 0},
     {1847, 865, -169, 70, -36, 20, -11, 5},
     {0, 2048, 0, 0, 0, 0, 0, 0},
     {-624, 1577, 1104, -275, 126, -68, 37, -17},
     {0, 0, 2048, 0, 0, 0, 0, 0},
     {384, -643, 1471, 1161, -307, 143, -73, 32},
     {0, 0, 0, 2048, 0, 0, 0, 0},
     {-285, 437, -586, 1440, 1177, -312, 138, -57}},
    {{2048, 0, 0, 0, 0, 0, 0, 0},
     {-1847, 865, 169, 70, 36, 20, 11, 5},
     {0, -2048, 0, 0, 0, 0, 0, 0},
     {624, 1577, -1104, -275, -126, -68, -37, -17},
     {0, 0, 2048, 0, 0, 0, 0, 0},
     {-384, -643, -1471, 1161, 307, 143, 73, 32},
     {0, 0, 0, -2048, 0, 0, 0, 0},
     {285, 437, 586, 1440, -1177, -312, -138, -57}},
};

// One 1-D step: out[k × step] for the eight k from two spectra a and b
// (entries at a[j × step], b[j × step]), ×2^12.
inline void combine(const int64_t* a, const int64_t* b, int step, int64_t* out) {
    for (int k = 0; k < 8; k += 2) out[k * step] = (a[(k / 2) * step] + (k & 2 ? -b[(k / 2) * step] : b[(k / 2) * step])) << 11;
    for (int k = 1; k < 8; k += 2) {
        int64_t sum = 0;
        for (int j = 0; j < 8; ++j) sum += pair[0][k][j] * a[j * step] + pair[1][k][j] * b[j * step];
        out[k * step] = sum;
    }
}

}  // namespace

void luma_spectrum(const int32_t (*blocks)[64], int across, int down, const int16_t* quant, int32_t* out) {
    // Along the rows first (frequency v), ×2^12, then down the columns (u),
    // ×2^24 in all.
    int64_t rows[2][64];
    for (int by = 0; by < down; ++by) {
        int64_t a[64];
        int64_t b[64];
        for (int q = 0; q < 64; ++q) a[q] = blocks[by * across][q];
        if (across == 1) {
            for (int q = 0; q < 64; ++q) rows[by][q] = a[q] << 12;
            continue;
        }
        for (int q = 0; q < 64; ++q) b[q] = blocks[by * 2 + 1][q];
        for (int u = 0; u < 8; ++u) combine(a + u * 8, b + u * 8, 1, rows[by] + u * 8);
    }
    int64_t sums[64];
    if (down == 1) {
        for (int q = 0; q < 64; ++q) sums[q] = rows[0][q] << 12;
    } else {
        for (int v = 0; v < 8; ++v) combine(rows[0] + v, rows[1] + v, 8, sums + v);
    }
    for (int q = 0; q < 64; ++q) {
        // ×2^24 to ×4 in quantised units: >> 22, / q.
        const int64_t value = (sums[q] >> 22) / quant[q];
        out[q] = int32_t(std::clamp<int64_t>(value, -(int64_t(1) << 20), int64_t(1) << 20));
    }
}
