/*
 * Puts a mixing model into its starting state by copying weights built once, on first use.
 */
#include "compact/mixing_model.h"

#include <algorithm>
#include <cstring>

namespace {

// The initial weights: the bias 0, the counting model's input 0.46, every
// other 0.18 (measured better than equal shares).
const mixing_class& initial_class() {
    static const mixing_class* initial = [] {
        mixing_class* c = new mixing_class;
        for (mixer_weights& m : c->first) {
            for (int i = 0; i < mixer_inputs; ++i) m.w[i] = i == 0 ? 0 : i == 1 ? 30000 : 12000;
        }
        std::memcpy(c->second, c->first, sizeof c->first);
        return c;
    }();
    return *initial;
}

}  // namespace

void reset_mixing_model(mixing_model& model, int64_t blocks) {
    for (mixing_class& c : model.classes) std::memcpy(&c, &initial_class(), sizeof c);
    // 1000 blocks have bit length 10, giving 2^17 slots, about 131 per block; the cap precedes the
    // cast so that huge counts cannot wrap.
    model.table_bits = std::clamp(bit_length(uint32_t(std::min<int64_t>(blocks, 1 << 30))) + 7, 16, hashed_bits);
    // Later slots keep old contents: lookups shifted by table_bits cannot reach them.
    std::fill(model.hashed, model.hashed + (size_t(1) << model.table_bits), fresh_bit);
}
