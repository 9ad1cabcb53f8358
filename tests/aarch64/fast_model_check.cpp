// The fast coefficient model's bytes on this processor: images of several
// shapes and kinds of values, coded as two bands each, one line per band with
// its length and a hash of its bytes, and whether it decodes back. The
// AArch64 build (the portable steps: no SSE2 there) must print what the
// x86-64 build prints (SSE2, and the AVX2 decoder where there is one):
// cross_check.sh compares them. Values come from mt19937 words alone, which
// every standard library gives alike.
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "compact/fast_band_codec.h"

namespace {

struct shape {
    const char* name;
    int32_t components;
    int32_t h0, v0;  // component 0's sampling; the others 1 × 1
    int32_t mcus_per_row, mcu_rows;
    int kind;  // 0 photo-like, 1 extremes, 2 any 16 bits
};

const shape shapes[] = {
    {"grey", 1, 1, 1, 37, 12, 0}, {"ycc420", 3, 2, 2, 19, 10, 0}, {"ycc444", 3, 1, 1, 9, 7, 0},
    {"extreme", 3, 1, 1, 6, 5, 1}, {"random", 2, 2, 1, 8, 9, 2},
};

int16_t value_of(std::mt19937& random, int kind, int k, uint32_t activity) {
    const uint32_t word = random();
    if (kind == 1) {
        static const int16_t extremes[] = {-32768, 32767, -32767, 0, 1, -1, 16384, -16385};
        return extremes[word % 8];
    }
    if (kind == 2) return int16_t(uint16_t(word));
    if (k == 0) return int16_t(int32_t(word % 401) - 200);
    // Mostly zeros, magnitudes falling with the position, a few large.
    const uint32_t spread = 1 + activity * 64 / uint32_t(1 + k);
    if (word % 64 >= spread) return 0;
    const int32_t magnitude = (word >> 8) % 256 == 0 ? int32_t(word >> 16) % 3000 : int32_t((word >> 8) % (spread + 2));
    return int16_t(word & 1 ? -magnitude : magnitude);
}

uint64_t hash_of(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

int main() {
    static fast_model model;
    int failures = 0;
    for (const shape& s : shapes) {
        compact_image image{};
        image.model = compact_model_fast;
        image.component_count = s.components;
        image.mcus_per_row = s.mcus_per_row;
        image.mcu_rows = s.mcu_rows;
        std::mt19937 random(uint32_t(s.components * 1000 + s.mcus_per_row));
        std::vector<std::vector<uint8_t>> arrays(size_t(s.components));
        fast_layout layouts[compact_max_components] = {};
        for (int32_t c = 0; c < s.components; ++c) {
            compact_component& k = image.components[c];
            k.h = c == 0 ? s.h0 : 1;
            k.v = c == 0 ? s.v0 : 1;
            k.blocks_per_row = k.h * s.mcus_per_row;
            k.block_rows = k.v * s.mcu_rows;
            k.used_blocks_per_row = k.blocks_per_row;
            k.used_block_rows = k.block_rows;
            for (int i = 0; i < 64; ++i) k.quant[i] = uint16_t(1 + (i * 5 + c) % 50);
            const size_t blocks = size_t(k.blocks_per_row) * size_t(k.block_rows);
            arrays[size_t(c)].assign(128 * blocks, 0);
            for (size_t b = 0; b < blocks; ++b) {
                const uint32_t activity = uint32_t(b % 13);
                for (int i = 0; i < 64; ++i) {
                    const uint16_t v = uint16_t(value_of(random, s.kind, i, activity));
                    uint8_t* at = arrays[size_t(c)].data() + 2 * (size_t(i) * blocks + b);
                    at[0] = uint8_t(v);
                    at[1] = uint8_t(v >> 8);
                }
            }
            layouts[c] = {arrays[size_t(c)].data(), blocks, 0};
        }
        const int32_t half = s.mcu_rows / 2;
        const compact_band bands[2] = {{0, half}, {half, s.mcu_rows - half}};
        for (const compact_band& band : bands) {
            std::vector<uint8_t> coded;
            fast_encode_band(image, layouts, band, model, coded);
            std::vector<std::vector<uint8_t>> decoded(size_t(s.components));
            fast_layout into[compact_max_components] = {};
            for (int32_t c = 0; c < s.components; ++c) {
                decoded[size_t(c)].assign(arrays[size_t(c)].size(), 0);
                into[c] = {decoded[size_t(c)].data(), layouts[c].count, 0};
            }
            const compact_status status = fast_decode_band(image, into, band, coded.data(), coded.size(), model);
            bool same = status == compact_ok;
            for (int32_t c = 0; c < s.components && same; ++c) {
                const compact_component& k = image.components[c];
                const size_t first = size_t(band.first_mcu_row) * size_t(k.v) * size_t(k.blocks_per_row);
                const size_t count = size_t(band.mcu_row_count) * size_t(k.v) * size_t(k.blocks_per_row);
                for (size_t i = 0; i < 64 && same; ++i) {
                    for (size_t b = first; b < first + count; ++b) {
                        const size_t at = 2 * (i * layouts[c].count + b);
                        if (arrays[size_t(c)][at] != decoded[size_t(c)][at] ||
                            arrays[size_t(c)][at + 1] != decoded[size_t(c)][at + 1]) {
                            same = false;
                            break;
                        }
                    }
                }
            }
            failures += !same;
            std::printf("%s rows %d+%d: %zu bytes, hash %016llx, %s\n", s.name, int(band.first_mcu_row),
                        int(band.mcu_row_count), coded.size(), static_cast<unsigned long long>(hash_of(coded)),
                        same ? "decodes back" : "DOES NOT DECODE BACK");
        }
    }
    return failures ? 1 : 0;
}
