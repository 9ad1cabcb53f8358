// Trains the compact model's initial state: codes every band of the given
// JPEG files from even odds and averages, per probability of the model, the
// states the bands leave (in the logistic domain, weighted by how many bits
// each band saw), then writes lib/compact/model_priors.cpp.
//
//   train_model_priors OUTPUT.cpp FILE.jpg...
//
// Train on pictures made for it (tools/make_training_images.sh), never on the
// files that compact_bench measures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "compact/band_codec.h"
#include "compact/container_input.h"
#include "compact/image_codec.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"
#include "training_image.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: train_model_priors OUTPUT.cpp FILE.jpg...\n");
        return 2;
    }
    std::vector<double> weight(model_size, 0.0);
    std::vector<double> stretch(model_size, 0.0);
    std::unique_ptr<coefficient_model> model(new coefficient_model);
    int files = 0;
    container_storage storage{};
    for (int i = 2; i < argc; ++i) {
        container_coefficients input;
        if (!read_training_image(argv[i], storage, input)) continue;
        ++files;
        for (const compact_band& band : plan_bands(input.image)) {
            flatten_model(*model);
            std::vector<uint8_t> out;
            encode_band_from(input.image, input.arrays, band, *model, out);
            const adaptive_bit* bits = reinterpret_cast<const adaptive_bit*>(model.get());
            for (size_t k = 0; k < model_size; ++k) {
                if (!bits[k].seen) continue;
                double p = std::clamp(bits[k].zero_odds / 65536.0, 1e-4, 1 - 1e-4);
                weight[k] += bits[k].seen;
                stretch[k] += bits[k].seen * std::log(p / (1 - p));
            }
        }
    }
    std::string digits;
    size_t trained = 0;
    for (size_t k = 0; k < model_size; ++k) {
        int level = 0;
        if (weight[k] >= 4) {
            level = int(std::lround(stretch[k] / weight[k] / 0.8)) + 8;
            level = std::clamp(level, 1, 15);
            ++trained;
        }
        digits += "0123456789abcdef"[level];
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "// Written by tools/train_model_priors from %d generated pictures\n", files);
    std::fprintf(out, "// (tools/make_training_images.sh): the model's initial state.\n");
    std::fprintf(out, "#include \"compact/coefficient_model.h\"\n\n");
    std::fprintf(out, "const char model_priors[] =");
    for (size_t k = 0; k < digits.size(); k += 96) std::fprintf(out, "\n    \"%s\"", digits.substr(k, 96).c_str());
    std::fprintf(out, ";\nconst size_t model_priors_size = %zu;\n", digits.size());
    std::fclose(out);
    std::printf("%d files, %zu of %zu probabilities trained\n", files, trained, model_size);
    return 0;
}
