/*
 * Fills a model's distributions and seen counts, at even odds or from the trained priors. The
 * walks share each_distribution, whose order ties a distribution to its place in
 * fast_model_priors. The primed model is built once, on first use, by flattening and then
 * overlaying the priors; a reset copies it whole.
 */
#include "compact/fast_model.h"

#include <cstring>
#include <memory>

namespace {

// Walks an array of any dimensions as one flat row, last index fastest: interior[p][n][l] comes at
// 64 p + 8 n + l. The assertion demands one seen byte per distribution.
template <class distributions, class seen, class visit>
void each_of(distributions& d, seen& s, int symbols, const visit& f) {
    static_assert(sizeof(distributions) / sizeof(fast_distribution) == sizeof(seen));
    fast_distribution* first = reinterpret_cast<fast_distribution*>(&d);
    uint8_t* first_seen = reinterpret_cast<uint8_t*>(&s);
    for (size_t i = 0; i < sizeof(seen); ++i) f(first[i], first_seen[i], symbols);
}

// Each distribution of a class with its count and alphabet, in a fixed
// order (the order of the priors).
template <class visit>
void each_distribution(fast_class_model& m, const visit& f) {
    each_of(m.interior, m.interior_seen, fast_magnitude_classes, f);
    each_of(m.edge, m.edge_seen, fast_edge_classes, f);
    each_of(m.interior_count, m.interior_count_seen, fast_count_classes, f);
    each_of(m.edge_count, m.edge_count_seen, 8, f);
    each_of(m.dc, m.dc_seen, fast_magnitude_classes, f);
    // Named singly because the alphabets differ within the array.
    f(m.escape[0], m.escape_seen[0], fast_escape_lengths);
    f(m.escape[1], m.escape_seen[1], fast_edge_escape_lengths);
    f(m.escape[2], m.escape_seen[2], fast_escape_lengths);
}

// 2^(j / 16) × 2^16.
constexpr uint32_t level_mantissa[16] = {65536, 68438, 71468, 74632, 77936, 81386, 84990, 88752,
                                         92682, 96785, 101070, 105545, 110218, 115098, 120194, 125515};

int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The high digit doubles, the low one picks the sixteenth: level 24 gives 92682 × 2 / 16 = 11585,
// or 2^1.5 × 4096. The common factor 4096 hardly matters to make_distribution, which divides by
// the total.
uint32_t frequency_of_level(uint8_t level) { return level_mantissa[level & 15] << (level >> 4) >> 4; }

const fast_model& initial_model() {
    static const std::unique_ptr<fast_model> model = [] {
        std::unique_ptr<fast_model> m(new fast_model);
        flatten_fast_model(*m);
        size_t at = 0;
        for (fast_class_model& c : m->classes) {
            each_distribution(c, [&](fast_distribution& d, uint8_t& seen, int symbols) {
                // Both sides count levels, two characters each; a distribution that would pass the
                // end keeps its even odds.
                if (at + size_t(symbols) > fast_model_priors_size) return;
                uint8_t levels[fast_max_symbols];
                for (int i = 0; i < symbols; ++i) levels[i] = uint8_t(hex_digit(fast_model_priors[2 * (at + size_t(i))]) << 4 |
                                                                     hex_digit(fast_model_priors[2 * (at + size_t(i)) + 1]));
                // Moved on before the test for 0, since an even distribution takes up its levels
                // too.
                at += size_t(symbols);
                if (levels[0] == 0) return;
                uint32_t frequencies[fast_max_symbols];
                for (int i = 0; i < symbols; ++i) frequencies[i] = frequency_of_level(levels[i]);
                d = make_distribution(frequencies, symbols);
                // At 24 seen the rate is 4, so the first symbol moves a trained distribution by
                // 1/16, not 1/2.
                seen = fast_prior_seen;
            });
        }
        return m;
    }();
    return *model;
}

}  // namespace

void flatten_fast_model(fast_model& model) {
    // Each alphabet's even distribution made once (the model has thousands).
    fast_distribution even[fast_max_symbols + 1];
    for (int symbols = 2; symbols <= fast_max_symbols; ++symbols) even[symbols] = even_distribution(symbols);
    for (fast_class_model& m : model.classes) {
        make_fast_tables(m.tables);
        each_distribution(m, [&even](fast_distribution& d, uint8_t& seen, int symbols) {
            d = even[symbols];
            seen = 0;
        });
    }
}

// The copy includes the tables, so the model needs no earlier setup.
void reset_fast_model(fast_model& model) { std::memcpy(&model, &initial_model(), sizeof model); }

void visit_fast_distributions(fast_model& model, void (*visit)(void* context, fast_distribution& d, uint8_t& seen, int symbols),
                              void* context) {
    for (fast_class_model& m : model.classes) {
        each_distribution(m, [&](fast_distribution& d, uint8_t& seen, int symbols) { visit(context, d, seen, symbols); });
    }
}
