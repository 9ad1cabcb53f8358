// Trains the fast model's initial state: codes every band of the given JPEG
// files from even odds and averages, per distribution of the model, the
// distributions the bands leave (weighted by how many symbols each saw),
// then writes lib/compact/fast_model_priors.cpp.
//
//   train_fast_priors OUTPUT.cpp FILE.jpg...
//
// Train on pictures made for it (tools/make_training_images.sh), never on the
// files that compact_bench measures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "compact/container_input.h"
#include "compact/fast_band_codec.h"
#include "compact/image_codec.h"
#include "packer/jpeg_packer.h"
#include "training_image.h"

namespace {

// Running sums over every band of every file. A distribution has no name here, only its position
// in the order visit_fast_distributions reaches it, and `at` counts that position, so it must
// return to 0 before each visit.
struct totals {
    std::vector<double> weight;       // per distribution
    std::vector<double> probability;  // per distribution × 15 symbols: Σ weight × p
    size_t at = 0;
};

void add_distribution(void* context, fast_distribution& d, uint8_t& seen, int symbols) {
    totals& t = *static_cast<totals*>(context);
    const size_t index = t.at++;
    // The arrays grow during the first visit, which spares knowing the number of distributions
    // beforehand.
    if (t.weight.size() <= index) {
        t.weight.resize(index + 1, 0);
        t.probability.resize((index + 1) * fast_max_symbols, 0);
    }
    // An unseen distribution has already taken its index above, so those after it keep their
    // positions.
    if (!seen) return;
    t.weight[index] += seen;
    for (int s = 0; s < symbols; ++s) {
        // Weighting by `seen` lets dividing by the summed weight give the mean: p = 0.5 seen 10
        // times and p = 0.2 seen 30 times add up to 11, and 11 / 40 = 0.275.
        t.probability[index * fast_max_symbols + size_t(s)] +=
            seen * double(symbol_frequency(d, uint32_t(s))) / fast_total;
    }
}

struct sizes {
    std::vector<int> symbols;
    size_t at = 0;
};

void note_size(void* context, fast_distribution&, uint8_t&, int symbols) {
    static_cast<sizes*>(context)->symbols.push_back(symbols);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: train_fast_priors OUTPUT.cpp FILE.jpg...\n");
        return 2;
    }
    std::unique_ptr<fast_model> model(new fast_model);
    totals t;
    int files = 0;
    // Shared by all files, while `input` points into it, so a picture's bands must be coded before
    // the next one is read.
    container_storage storage{};
    for (int i = 2; i < argc; ++i) {
        container_coefficients input;
        if (!read_training_image(argv[i], storage, input)) continue;
        ++files;
        fast_layout layouts[compact_max_components] = {};
        for (int32_t c = 0; c < input.image.component_count; ++c) {
            const compact_component& k = input.image.components[c];
            layouts[c] = {const_cast<uint8_t*>(input.arrays[c]), size_t(k.blocks_per_row) * size_t(k.block_rows), 0};
        }
        for (const compact_band& band : plan_bands(input.image)) {
            // Flattening before each band makes the visit below measure that band alone; otherwise
            // earlier bands would be counted again.
            flatten_fast_model(*model);
            std::vector<uint8_t> out;
            fast_encode_band_from(input.image, layouts, band, *model, out);
            t.at = 0;
            visit_fast_distributions(*model, add_distribution, &t);
        }
    }
    sizes z;
    flatten_fast_model(*model);
    visit_fast_distributions(*model, note_size, &z);
    std::string digits;
    size_t trained = 0;
    for (size_t k = 0; k < z.symbols.size(); ++k) {
        // The size check covers a run in which no band was coded and `weight` is still empty.
        // Untrained distributions get level 0 for each symbol.
        const bool use = k < t.weight.size() && t.weight[k] >= 24;
        trained += use;
        // Levels are packed by each distribution's own symbol count, while the sums use a fixed
        // stride of fast_max_symbols.
        for (int s = 0; s < z.symbols[k]; ++s) {
            int level = 0;
            if (use) {
                // The floor keeps the logarithm at 0 or above, so a trained symbol gets at least
                // level 1, distinct from the untrained 0.
                const double p = std::max(t.probability[k * fast_max_symbols + size_t(s)] / t.weight[k], 1.0 / fast_total);
                // Sixteen levels per doubling: p * fast_total = 8 gives 16 * 3 + 1 = 49, written
                // as "31". The cap of 255 keeps a level to two hex digits.
                level = std::clamp(int(std::lround(16 * std::log2(p * fast_total))) + 1, 1, 255);
            }
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", level);
            digits += hex;
        }
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "// Written by tools/train_fast_priors from %d generated pictures\n", files);
    std::fprintf(out, "// (tools/make_training_images.sh): the fast model's initial state.\n");
    std::fprintf(out, "#include \"compact/fast_model.h\"\n\n");
    std::fprintf(out, "const char fast_model_priors[] =");
    for (size_t k = 0; k < digits.size(); k += 96) std::fprintf(out, "\n    \"%s\"", digits.substr(k, 96).c_str());
    std::fprintf(out, ";\nconst size_t fast_model_priors_size = %zu;\n", digits.size() / 2);
    std::fclose(out);
    std::printf("%d files, %zu of %zu distributions trained\n", files, trained, z.symbols.size());
    return 0;
}
