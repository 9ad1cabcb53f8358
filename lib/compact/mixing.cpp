#include "compact/mixing.h"

namespace {

stretch_table make_stretching() {
    stretch_table t{};
    // For each probability of a 0, the smallest stretched value whose
    // probability of a 1 reaches one minus it (squash_table rises).
    int32_t x = stretch_limit;
    for (int32_t z = 0; z < 4096; ++z) {
        const uint32_t one = 65536 - uint32_t(z * 16 + 8);
        while (x > -stretch_limit && squash_table[x - 1 + 2048] >= one) --x;
        t.of_zero[z] = int16_t(x);
    }
    return t;
}

}  // namespace

const stretch_table stretching = make_stretching();
