#include "compact/fast_band_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/instruction_set.h"
#include "compact/edge_transform.h"
#include "compact/fast_vectors.h"
#include "compact/transpose_eight.h"

namespace {

// ---- The magnitude classes and count classes.

struct value_class {
    uint16_t base;
    uint8_t extra;  // plain bits below the base
};

constexpr value_class magnitude_class[fast_magnitude_classes] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {7, 1}, {9, 2}, {13, 2}, {17, 3}, {25, 3}, {33, 4}, {49, 4}, {65, 6},
    {129, 0}};

// The plain bits a class takes with its sign (none for 0); the escape takes
// its own.
constexpr uint8_t magnitude_plain_bits[fast_magnitude_classes] = {0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 7, 0};

// A class's base and plain bits (its low bits and the sign) in one word:
// base | bits << 16. The escape's own bits come after its run.
constexpr std::array<uint32_t, fast_magnitude_classes> class_words = [] {
    std::array<uint32_t, fast_magnitude_classes> table{};
    for (int c = 0; c < fast_magnitude_classes; ++c) {
        table[size_t(c)] = uint32_t(magnitude_class[c].base) | uint32_t(magnitude_plain_bits[c]) << 16;
    }
    return table;
}();

constexpr std::array<uint8_t, 129> class_of_magnitude = [] {
    std::array<uint8_t, 129> table{};
    for (int c = 0; c < fast_escape_class; ++c) {
        for (int m = magnitude_class[c].base; m < magnitude_class[c].base + (1 << magnitude_class[c].extra) && m <= 128;
             ++m) {
            table[size_t(m)] = uint8_t(c);
        }
    }
    return table;
}();

constexpr value_class count_class[fast_count_classes] = {{0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},
                                                         {5, 0},  {6, 0},  {7, 0},  {8, 1},  {10, 1},
                                                         {12, 2}, {16, 2}, {20, 2}, {24, 3}, {32, 5}};

constexpr std::array<uint8_t, 64> class_of_count = [] {
    std::array<uint8_t, 64> table{};
    for (int c = 0; c < fast_count_classes; ++c) {
        for (int n = count_class[c].base; n < count_class[c].base + (1 << count_class[c].extra) && n < 64; ++n) {
            table[size_t(n)] = uint8_t(c);
        }
    }
    return table;
}();

constexpr std::array<uint8_t, 64> natural_of_zigzag_table = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ---- Context numbers.

constexpr int near_stride = fast_left_buckets;
constexpr int position_stride = fast_near_buckets * fast_left_buckets;

// A block as the rows keep it: the coefficients in natural order and their
// magnitudes (clamped to 255) in the order they are coded: the interior's 49
// steps, then the first column's rows 1 to 7, then the first row's columns
// 1 to 7.
struct coded_block {
    int16_t coefficient[64];
    alignas(32) uint8_t magnitude[64];
};
constexpr int first_column_step = 49;
constexpr int first_row_step = 56;

// The non-zeros still to come (1 to 63): 1, 2, 3, 4, 5-6, 7-9, 10-14, 15
// and more.
constexpr std::array<uint8_t, 64> left_offset = [] {
    std::array<uint8_t, 64> table{};
    constexpr int bounds[fast_left_buckets - 1] = {2, 3, 4, 5, 7, 10, 15};
    for (int left = 1; left < 64; ++left) {
        int bucket = 0;
        while (bucket < fast_left_buckets - 1 && left >= bounds[bucket]) ++bucket;
        table[size_t(left)] = uint8_t(bucket);
    }
    return table;
}();

// The interior positions (natural order) in zigzag order: step i codes
// natural position interior_order[i].
constexpr std::array<uint8_t, 49> interior_order = [] {
    std::array<uint8_t, 49> order{};
    int i = 0;
    for (int k = 0; k < 64; ++k) {
        const int p = natural_of_zigzag_table[k];
        if (p >= 8 && (p & 7) != 0) order[size_t(i++)] = uint8_t(p);
    }
    return order;
}();

// What the neighbours' magnitudes at a step, |left| + |above| (either twice
// where the other is missing), give its context, from the sum clamped to 15:
// for the interior the bucket 0, 1, 2, 3-4, 5-7, 8-11, 12-14, 15 and more
// (× near_stride); for an edge 0, 1-2, 3 and more.
constexpr std::array<uint8_t, 16> interior_near = [] {
    constexpr uint8_t buckets[16] = {0, 1, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7, 7, 7};
    std::array<uint8_t, 16> table{};
    for (int i = 0; i < 16; ++i) table[size_t(i)] = uint8_t(buckets[i] * near_stride);
    return table;
}();
constexpr std::array<uint8_t, 16> edge_near = {0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// Per interior step i, the first part of its context index: i × position_stride plus the
// neighbours' bucket there (× near_stride).
inline void interior_contexts(const uint8_t* a, const uint8_t* b, uint16_t* out) {
    for (int i = 0; i < 64; ++i) out[i] = uint16_t(i * position_stride + interior_near[size_t(std::min(a[i] + b[i], 15))]);
}

// Per edge step 48 + j (j = 0 to 15), the neighbours' bucket there.
inline void edge_near_buckets(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    for (int j = 0; j < 16; ++j) out[j] = edge_near[size_t(std::min(a[48 + j] + b[48 + j], 15))];
}

#if defined(QEX_FAST_WIDE)
[[QEX_FAST_WIDE_TARGET]] inline __m256i near_sums(const uint8_t* a, const uint8_t* b) {
    return _mm256_min_epu8(_mm256_adds_epu8(_mm256_load_si256(reinterpret_cast<const __m256i*>(a)),
                                            _mm256_load_si256(reinterpret_cast<const __m256i*>(b))),
                           _mm256_set1_epi8(15));
}

[[QEX_FAST_WIDE_TARGET]] inline void interior_contexts_wide(const uint8_t* a, const uint8_t* b, uint16_t* out) {
    const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(interior_near.data())));
    const __m256i steps = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 64; i += 32) {
        const __m256i near = _mm256_shuffle_epi8(table, near_sums(a + i, b + i));
        for (int half = 0; half < 2; ++half) {
            const __m256i wide = _mm256_cvtepu8_epi16(half ? _mm256_extracti128_si256(near, 1) : _mm256_castsi256_si128(near));
            const __m256i position = _mm256_slli_epi16(_mm256_add_epi16(steps, _mm256_set1_epi16(int16_t(i + 16 * half))), 6);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16 * half), _mm256_add_epi16(wide, position));
        }
    }
}

[[QEX_FAST_WIDE_TARGET]] inline void edge_near_buckets_wide(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge_near.data()));
    const __m128i sums = _mm_min_epu8(_mm_adds_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(a + 48)),
                                                    _mm_load_si128(reinterpret_cast<const __m128i*>(b + 48))),
                                      _mm_set1_epi8(15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(table, sums));
}
#endif

template <class direction>
[[gnu::always_inline]] inline void interior_contexts_of(const uint8_t* a, const uint8_t* b, uint16_t* out) {
#if defined(QEX_FAST_WIDE)
    if constexpr (direction::wide) {
        interior_contexts_wide(a, b, out);
        return;
    }
#endif
    interior_contexts(a, b, out);
}

template <class direction>
[[gnu::always_inline]] inline void edge_near_buckets_of(const uint8_t* a, const uint8_t* b, uint8_t* out) {
#if defined(QEX_FAST_WIDE)
    if constexpr (direction::wide) {
        edge_near_buckets_wide(a, b, out);
        return;
    }
#endif
    edge_near_buckets(a, b, out);
}

// Of an interior count, for the edge counts: 0, 1, 2, 3-4, 5-8, 9-16,
// 17-32, 33 and more.
constexpr std::array<uint8_t, 64> interior_bucket = [] {
    std::array<uint8_t, 64> table{};
    for (int n = 0; n < 64; ++n) table[size_t(n)] = uint8_t(n < 3 ? n : std::min(int(std::bit_width(unsigned(n - 1))) + 1, 7));
    return table;
}();

// The edge classes: magnitude base and plain bits of class c (1 to 7, 7 the
// escape); symbol 2c - 1 keeps the predicted sign, 2c has the other.
constexpr value_class edge_class[8] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {5, 2}, {9, 3}, {17, 4}, {33, 0}};
constexpr int edge_escape = 7;

constexpr std::array<uint8_t, 33> edge_class_of_magnitude = [] {
    std::array<uint8_t, 33> table{};
    for (int c = 0; c < edge_escape; ++c) {
        for (int m = edge_class[c].base; m < edge_class[c].base + (1 << edge_class[c].extra) && m <= 32; ++m) {
            table[size_t(m)] = uint8_t(c);
        }
    }
    return table;
}();

// ---- Both directions' small steps.

// False when the decoder ran past its data: the band's decoding stops.
inline bool prepare_block(fast_encoder&, fast_input*) { return true; }
template <bool wide>
[[gnu::always_inline]] inline bool prepare_block(fast_decoder_of<wide>& d, fast_input* input) {
    return guard_fast_decoder(d, *input);
}


// A magnitude of at least 2^(shortest - 1) + 1: the bit length L of
// magnitude - 1 (shortest to 15) from `lengths`, then its L - 1 bits below
// the leading one plain.
template <int lengths, class direction>
[[gnu::always_inline]] inline uint32_t code_escape(direction& d, const fast_tables& t, fast_distribution& dist,
                                                   uint8_t& seen, int shortest,
                                       uint32_t magnitude) {
    uint32_t length = 0;
    if constexpr (direction::encoding) length = uint32_t(std::bit_width(magnitude - 1));
    length = uint32_t(shortest) + code_symbol<lengths>(d, t, dist, seen, length - uint32_t(shortest));
    const uint32_t low_bits = length - 1;
    const uint32_t plain = code_plain(d, magnitude - 1 - (uint32_t(1) << low_bits), int(low_bits));
    return 1 + (uint32_t(1) << low_bits) + plain;
}

// A signed value of magnitude up to 32768 through a class symbol from
// `dist` (the escape's from `escape`) and plain bits (low bits, then the
// sign). Returns the class; the value and its magnitude in `value` and
// `magnitude` (given when encoding).
template <class direction>
[[gnu::always_inline]] inline uint32_t code_value(direction& d, const fast_tables& t, fast_distribution& dist, uint8_t& seen,
                                                  fast_distribution& escape, uint8_t& escape_seen, int32_t& value,
                                                  uint32_t& magnitude) {
    uint32_t symbol = 0;
    if constexpr (direction::encoding) {
        magnitude = uint32_t(std::abs(value));
        symbol = magnitude <= 128 ? class_of_magnitude[magnitude] : fast_escape_class;
    }
    symbol = code_symbol<fast_magnitude_classes>(d, t, dist, seen, symbol);
    if (symbol != fast_escape_class) [[likely]] {
        const value_class c = magnitude_class[symbol];
        const uint32_t plain = code_plain(d, (magnitude - c.base) << 1 | uint32_t(value < 0), magnitude_plain_bits[symbol]);
        if constexpr (!direction::encoding) {
            magnitude = c.base + (plain >> 1);
            value = (plain & 1) ? -int32_t(magnitude) : int32_t(magnitude);
        }
        return symbol;
    }
    magnitude = code_escape<fast_escape_lengths>(d, t, escape, escape_seen, 8, magnitude);
    const uint32_t negative = code_plain(d, uint32_t(value < 0), 1);
    if constexpr (!direction::encoding) value = negative ? -int32_t(magnitude) : int32_t(magnitude);
    return symbol;
}

// A count of 0 to 63 through a count class symbol and plain bits.
template <class direction>
[[gnu::always_inline]] inline uint32_t code_count(direction& d, const fast_tables& t, fast_distribution& dist,
                                                  uint8_t& seen, uint32_t count) {
    uint32_t c = code_symbol<fast_count_classes>(d, t, dist, seen, class_of_count[count]);
    return count_class[c].base + code_plain(d, count - count_class[c].base, count_class[c].extra);
}

// What a coded block leaves for its neighbours besides its coefficients.
struct block_counts {
    uint8_t interior;
    uint8_t edge[2];
};

// What the block coder sees of the neighbours, in one component of one band.
struct neighbours {
    const uint8_t* near_a;  // magnitudes (coded_block): the left's, else the above's, else zeros
    const uint8_t* near_b;  // the above's, else the left's, else zeros
    const block_counts* left_counts;  // null where there is no such block
    const block_counts* above_counts;
    const int32_t* left_right;  // the left block's block_edges.right, or null
    const int32_t* above_bottom;
};

alignas(32) inline constexpr uint8_t no_magnitudes[64] = {};

// An edge symbol: 0, or class c (1 to 7, 7 the escape) with the predicted
// sign (2c - 1) or the other (2c).
struct edge_symbol {
    uint16_t base;
    uint8_t extra;
    uint8_t opposite;
};
constexpr std::array<edge_symbol, fast_edge_classes> edge_symbols = [] {
    std::array<edge_symbol, fast_edge_classes> table{};
    for (int s = 1; s < fast_edge_classes; ++s) {
        const int c = (s + 1) / 2;
        table[size_t(s)] = {edge_class[c].base, edge_class[c].extra, uint8_t((s & 1) ^ 1)};
    }
    return table;
}();

// The count of an edge of the block: the first column (which = 0, from
// the left neighbour) or the first row (which = 1, from above).
template <class direction>
[[gnu::always_inline]] inline uint32_t code_edge_count(direction& d, fast_class_model& m, int which,
                                                       const neighbours& n, const fast_edge_contexts& contexts,
                                                       uint32_t interior_count, const coded_block& block) {
    const int stride = which == 0 ? 8 : 1;
    int near_count = fast_edge_near_counts - 1;
    if (n.left_counts && n.above_counts) {
        near_count = (n.left_counts->edge[which] + n.above_counts->edge[which] + 1) >> 1;
    } else if (n.left_counts || n.above_counts) {
        near_count = (n.left_counts ? n.left_counts : n.above_counts)->edge[which];
    }
    uint32_t count = 0;
    if constexpr (direction::encoding) {
        for (int i = 1; i < 8; ++i) count += block.coefficient[i * stride] != 0;
    }
    const int interior = interior_bucket[interior_count];
    const int total = contexts.predicted[which]
                          ? std::min(int(std::bit_width(contexts.total[which])), fast_edge_total_buckets - 2)
                          : fast_edge_total_buckets - 1;
    return code_symbol<8>(d, m.tables, m.edge_count[which][interior][near_count][total],
                          m.edge_count_seen[which][interior][near_count][total], count);
}

// Step i (1 to 7) of an edge whose `left` non-zeros are still to come (at
// least 1).
template <class direction>
[[gnu::always_inline]] inline void code_edge_step(direction& d, fast_class_model& m, int which, int i,
                                                  const fast_edge_contexts& contexts, coded_block& block, int& left) {
    const int p = which == 0 ? 8 * i : i;
    const int step = (which == 0 ? first_column_step : first_row_step) + i - 1;
    const size_t context = size_t(contexts.base[which][i] + std::min(left, fast_edge_left_buckets) - 1);
    const uint32_t predicted_negative = contexts.negative[which][i];
    int32_t value = block.coefficient[p];
    uint32_t symbol = 0;
    uint32_t magnitude = 0;
    if constexpr (direction::encoding) {
        magnitude = uint32_t(std::abs(value));
        const uint32_t c = magnitude <= 32 ? edge_class_of_magnitude[magnitude] : edge_escape;
        symbol = c == 0 ? 0 : 2 * c - 1 + (uint32_t(value < 0) ^ predicted_negative);
    }
    symbol = code_symbol<fast_edge_classes>(d, m.tables, (&m.edge[0][0][0][0])[context], (&m.edge_seen[0][0][0][0])[context],
                                            symbol);
    const edge_symbol e = edge_symbols[symbol];
    if (symbol < 2 * edge_escape - 1) [[likely]] {
        magnitude = e.base + code_plain(d, magnitude - e.base, e.extra);
    } else {
        magnitude = code_escape<fast_edge_escape_lengths>(d, m.tables, m.escape[1], m.escape_seen[1], 6, magnitude);
    }
    if constexpr (!direction::encoding) {
        value = (e.opposite ^ predicted_negative) ? -int32_t(magnitude) : int32_t(magnitude);
        block.coefficient[p] = int16_t(value);
    }
    block.magnitude[step] = uint8_t((symbol + 1) >> 1);
    left -= symbol != 0;
}

// The phases of a block, each a function of its own that works on a local
// copy of the coder's state, so that the compiler keeps the state and the
// phase's own few variables in registers. The AVX2 build of each is an
// overload for the wide decoder that inlines the same body.

// 1. The interior count, 2. the interior coefficients up to the last
// non-zero. Returns the count.
template <class direction>
[[gnu::always_inline]] inline uint32_t interior_body(direction& state, fast_class_model& m, const neighbours& n,
                                                     coded_block& block) {
    direction d = state;
    uint32_t count = 0;
    if constexpr (direction::encoding) {
        for (uint8_t p : interior_order) count += block.coefficient[p] != 0;
    }
    int count_context = fast_count_contexts - 1;
    if (n.left_counts && n.above_counts) {
        count_context = class_of_count[(n.left_counts->interior + n.above_counts->interior + 1) >> 1];
    } else if (n.left_counts || n.above_counts) {
        count_context = class_of_count[(n.left_counts ? n.left_counts : n.above_counts)->interior];
    }
    count = std::min<uint32_t>(code_count(d, m.tables, m.interior_count[count_context], m.interior_count_seen[count_context], count), 49);
    if (count) {
        uint16_t contexts[64];
        interior_contexts_of<direction>(n.near_a, n.near_b, contexts);
        // The symbols first, as a run whose only branch is its end: the
        // non-zeros still to come as of the step before (so that the context
        // of a step does not wait for the symbol just before it), and a list
        // of the steps that hold a non-zero. Then their low bits and signs,
        // and the escapes' lengths, step by step.
        uint8_t symbols[49];
        uint8_t nonzero[49];
        int left = int(count);
        int lagged = int(count);
        fast_distribution* const distributions = &m.interior[0][0][0];
        uint8_t* const seen = &m.interior_seen[0][0][0];
        for (int i = 0; i < 49; ++i) {
            const size_t context = size_t(contexts[i]) + left_offset[size_t(lagged)];
            lagged = left;
            uint32_t symbol = 0;
            if constexpr (direction::encoding) {
                const uint32_t magnitude = uint32_t(std::abs(int32_t(block.coefficient[interior_order[size_t(i)]])));
                symbol = magnitude <= 128 ? class_of_magnitude[magnitude] : fast_escape_class;
            }
            symbol = code_symbol<fast_magnitude_classes>(d, m.tables, distributions[context], seen[context], symbol);
            symbols[i] = uint8_t(symbol);
            block.magnitude[i] = uint8_t(symbol);
            nonzero[int(count) - left] = uint8_t(i);
            left -= symbol != 0;
            if (!left) break;
        }
        const int found = int(count) - left;
        for (int j = 0; j < found; ++j) {
            const int i = nonzero[j];
            const int p = interior_order[size_t(i)];
            const uint32_t symbol = symbols[i];
            int32_t value = block.coefficient[p];
            if (symbol != fast_escape_class) [[likely]] {
                const uint32_t word = class_words[symbol];
                uint32_t low = 0;
                if constexpr (direction::encoding) {
                    low = (uint32_t(std::abs(value)) - (word & 0xffff)) << 1 | uint32_t(value < 0);
                }
                const uint32_t plain = code_plain(d, low, int(word >> 16));
                const int32_t magnitude = int32_t((word & 0xffff) + (plain >> 1));
                if constexpr (!direction::encoding) value = (plain & 1) ? -magnitude : magnitude;
            } else {
                const int32_t magnitude = int32_t(code_escape<fast_escape_lengths>(
                    d, m.tables, m.escape[0], m.escape_seen[0], 8, uint32_t(std::abs(value))));
                const uint32_t negative = code_plain(d, uint32_t(value < 0), 1);
                if constexpr (!direction::encoding) value = negative ? -magnitude : magnitude;
            }
            if constexpr (!direction::encoding) block.coefficient[p] = int16_t(value);
        }
    }
    state = d;
    return count;
}

// 3. The edges, predicted through the interior, 4. the DC (dc_body);
// `edges` holds what the block leaves for its neighbours afterwards.
template <class direction>
[[gnu::always_inline]] inline void edges_body(direction& state, fast_class_model& m, const component_tables& t,
                                              int64_t dc_reciprocal, const neighbours& n, uint32_t count,
                                              coded_block& block, block_counts& counts, block_edges& edges) {
    edge_spectra spectra;
    direction d = state;
    alignas(16) uint8_t near[16];
    edge_near_buckets_of<direction>(n.near_a, n.near_b, near);
    const int32_t* const across[2] = {n.left_right, n.above_bottom};
    fast_edge_contexts contexts;
    if constexpr (direction::wide) {
#if defined(QEX_FAST_VECTORS_WIDE)
        fast_prepare_edges_wide(block.coefficient, t, across, near + 1, spectra, contexts);
#endif
    } else {
        fast_prepare_edges(block.coefficient, t, across, near + 1, spectra, contexts);
    }
    // Both counts, then the two edges' steps in turn: two chains of
    // decisions that do not wait for each other.
    int left[2];
    for (int which = 0; which < 2; ++which) {
        left[which] = int(code_edge_count(d, m, which, n, contexts, count, block));
        counts.edge[which] = uint8_t(left[which]);
    }
    for (int i = 1; i < 8 && (left[0] | left[1]); ++i) {
        if (left[0]) code_edge_step(d, m, 0, i, contexts, block, left[0]);
        if (left[1]) code_edge_step(d, m, 1, i, contexts, block, left[1]);
    }
    if (counts.edge[0] | counts.edge[1]) {
        if constexpr (direction::wide) {
#if defined(QEX_FAST_VECTORS_WIDE)
            fast_add_edges_wide(block.coefficient, t.quant, spectra);
#endif
        } else {
            fast_add_edges(block.coefficient, t.quant, spectra);
        }
    }
    dc_body(d, m, t, dc_reciprocal, n, block, spectra, edges);
    state = d;
}

// 4. The DC: the mean of the pixels along each edge shared with a
// neighbour continued across it (the frequency 0 of the spectra).
template <class direction>
[[gnu::always_inline]] inline void dc_body(direction& d, fast_class_model& m, const component_tables& t,
                                           int64_t dc_reciprocal, const neighbours& n, coded_block& block,
                                           const edge_spectra& spectra, block_edges& edges) {
    int prediction = 0;
    int context = fast_dc_contexts - 1;
    if (n.left_right && n.above_bottom) {
        const int64_t from_left = int64_t(n.left_right[0]) - spectra.first_column[0];
        const int64_t from_above = int64_t(n.above_bottom[0]) - spectra.first_row[0];
        prediction = int(((from_left + from_above) * dc_reciprocal + (int64_t(1) << 40)) >> 41);
        const uint64_t spread = uint64_t(std::abs(from_left - from_above) * dc_reciprocal) >> 40;
        context = std::min(int(std::bit_width(spread)), fast_dc_contexts - 2);
    } else if (n.left_right) {
        prediction = int(((int64_t(n.left_right[0]) - spectra.first_column[0]) * dc_reciprocal + (int64_t(1) << 39)) >> 40);
    } else if (n.above_bottom) {
        prediction = int(((int64_t(n.above_bottom[0]) - spectra.first_row[0]) * dc_reciprocal + (int64_t(1) << 39)) >> 40);
    }
    int32_t residual = int16_t(uint16_t(block.coefficient[0] - prediction));
    uint32_t magnitude = 0;
    code_value(d, m.tables, m.dc[context], m.dc_seen[context], m.escape[2], m.escape_seen[2], residual, magnitude);
    if constexpr (!direction::encoding) block.coefficient[0] = int16_t(uint16_t(prediction + residual));
    keep_edges(t, block.coefficient[0], spectra, edges);
}

template <class direction>
[[gnu::noinline]] uint32_t code_interior(direction& d, fast_class_model& m, const neighbours& n, coded_block& block) {
    return interior_body(d, m, n, block);
}

template <class direction>
[[gnu::noinline]] void code_edges(direction& d, fast_class_model& m, const component_tables& t, int64_t dc_reciprocal,
                                  const neighbours& n, uint32_t count, coded_block& block, block_counts& counts,
                                  block_edges& edges) {
    edges_body(d, m, t, dc_reciprocal, n, count, block, counts, edges);
}


// One block. For decoding, the block holds zeros.
template <class direction>
[[gnu::always_inline]] inline void code_block(direction& d, fast_class_model& m, const component_tables& t,
                                              int64_t dc_reciprocal, const neighbours& n, coded_block& block,
                                              block_counts& counts, block_edges& edges) {
    const uint32_t count = code_interior(d, m, n, block);
    counts.interior = uint8_t(count);
    code_edges(d, m, t, dc_reciprocal, n, count, block, counts, edges);
}

#if defined(QEX_FAST_WIDE)
[[gnu::noinline, gnu::flatten, QEX_FAST_WIDE_TARGET]] void code_block(fast_wide_decoder& state, fast_class_model& m,
                                                                     const component_tables& t, int64_t dc_reciprocal,
                                                                     const neighbours& n, coded_block& block,
                                                                     block_counts& counts, block_edges& edges) {
    fast_wide_decoder d = state;
    const uint32_t count = interior_body(d, m, n, block);
    counts.interior = uint8_t(count);
    edges_body(d, m, t, dc_reciprocal, n, count, block, counts, edges);
    state = d;
}
#endif

// ---- Rows of blocks between the row buffer and the 64 arrays.


inline int16_t load_value(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

inline void store_value(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v));
    p[1] = uint8_t(uint16_t(v) >> 8);
}

// Row u of eight blocks side by side is, transposed, column v of row u of
// each block: natural position 8 u + v of the eight blocks, which lie
// together in array zigzag_of_natural[8 u + v]. `at` is where the row's
// first block lies in array 0.
void load_row(const uint8_t* at, size_t count, int32_t width, coded_block* row) {
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
        for (int u = 0; u < 8; ++u) {
            __m128i rows[8];
            for (int v = 0; v < 8; ++v) {
                const size_t k = zigzag_of_natural[8 * u + v];
                rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * (k * count + size_t(x))));
            }
            transpose_eight(rows);
            for (int b = 0; b < 8; ++b) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row[x + b].coefficient + 8 * u), rows[b]);
            }
        }
    }
#endif
    for (; x < width; ++x) {
        for (size_t k = 0; k < 64; ++k) row[x].coefficient[natural_of_zigzag[k]] = load_value(at + 2 * (k * count + size_t(x)));
    }
}

// Where natural position p of the row's first block lies: in array
// zigzag_of_natural[p].
inline void row_targets(uint8_t* at, size_t count, uint8_t** targets) {
    for (int p = 0; p < 64; ++p) targets[p] = at + 2 * size_t(zigzag_of_natural[p]) * count;
}

void store_row(const coded_block* row, int32_t width, uint8_t* at, size_t count) {
    uint8_t* targets[64];
    row_targets(at, count, targets);
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
        for (int u = 0; u < 8; ++u) {
            __m128i rows[8];
            for (int b = 0; b < 8; ++b) {
                rows[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[x + b].coefficient + 8 * u));
            }
            transpose_eight(rows);
            for (int v = 0; v < 8; ++v) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[8 * u + v] + 2 * size_t(x)), rows[v]);
            }
        }
    }
#endif
    for (; x < width; ++x) {
        for (int p = 0; p < 64; ++p) store_value(targets[p] + 2 * size_t(x), row[x].coefficient[p]);
    }
}

#if defined(QEX_FAST_WIDE)
// Sixteen blocks at a time: two groups of eight, one in each half of the
// registers.
[[QEX_FAST_WIDE_TARGET]] void store_row_wide(const coded_block* row, int32_t width, uint8_t* at, size_t count) {
    uint8_t* targets[64];
    row_targets(at, count, targets);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        for (int u = 0; u < 8; ++u) {
            __m256i rows[8];
            for (int b = 0; b < 8; ++b) {
                rows[b] = _mm256_set_m128i(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[x + 8 + b].coefficient + 8 * u)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[x + b].coefficient + 8 * u)));
            }
            const __m256i a0 = _mm256_unpacklo_epi16(rows[0], rows[1]);
            const __m256i a1 = _mm256_unpackhi_epi16(rows[0], rows[1]);
            const __m256i a2 = _mm256_unpacklo_epi16(rows[2], rows[3]);
            const __m256i a3 = _mm256_unpackhi_epi16(rows[2], rows[3]);
            const __m256i a4 = _mm256_unpacklo_epi16(rows[4], rows[5]);
            const __m256i a5 = _mm256_unpackhi_epi16(rows[4], rows[5]);
            const __m256i a6 = _mm256_unpacklo_epi16(rows[6], rows[7]);
            const __m256i a7 = _mm256_unpackhi_epi16(rows[6], rows[7]);
            const __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
            const __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
            const __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
            const __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
            const __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
            const __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
            const __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
            const __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
            const __m256i columns[8] = {_mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4),
                                        _mm256_unpacklo_epi64(b1, b5), _mm256_unpackhi_epi64(b1, b5),
                                        _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                                        _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7)};
            for (int v = 0; v < 8; ++v) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(targets[8 * u + v] + 2 * size_t(x)), columns[v]);
            }
        }
    }
    for (; x < width; ++x) {
        for (int p = 0; p < 64; ++p) store_value(targets[p] + 2 * size_t(x), row[x].coefficient[p]);
    }
}
#endif

// False when the decoder ran past its data (the row it stopped in is not
// stored).
template <class direction>
bool code_component(direction& state, fast_input* input, fast_class_model& m, const compact_component& component,
                    const compact_band& band, const fast_layout& layout) {
    direction d = state;
    component_tables tables;
    make_component_tables(component.quant, tables);
    // 2^40 over the DC's unit in the spectra, rounded: DC predictions by
    // a multiply.
    const int64_t dc_unit = int64_t(edge_basis[0]) * tables.quant[0];
    const int64_t dc_reciprocal = ((int64_t(1) << 40) + dc_unit / 2) / dc_unit;
    const int32_t width = component.blocks_per_row;
    std::unique_ptr<coded_block[]> blocks(new coded_block[2 * size_t(width)]);
    std::unique_ptr<block_counts[]> counts(new block_counts[2 * size_t(width)]);
    std::unique_ptr<block_edges[]> edges(new block_edges[2 * size_t(width)]);
    const int32_t first_row = band.first_mcu_row * component.v;
    const int32_t end_row = first_row + band.mcu_row_count * component.v;
    for (int32_t y = first_row; y < end_row; ++y) {
        const bool has_above = y > first_row;
        const size_t current = size_t((y - first_row) & 1) * size_t(width);
        const size_t above = size_t(width) - current;
        coded_block* row = blocks.get() + current;
        uint8_t* const row_arrays = layout.arrays + 2 * size_t(y - layout.first_row) * size_t(width);
        std::memset(static_cast<void*>(row), 0, size_t(width) * sizeof(coded_block));
        if constexpr (direction::encoding) load_row(row_arrays, layout.count, width, row);
        for (int32_t x = 0; x < width; ++x) {
            if (!prepare_block(d, input)) [[unlikely]] {
                state = d;
                return false;
            }
            neighbours n{};
            const uint8_t* left_near = nullptr;
            const uint8_t* above_near = nullptr;
            if (x > 0) {
                n.left_counts = counts.get() + current + size_t(x) - 1;
                n.left_right = edges[current + size_t(x) - 1].right;
                left_near = row[x - 1].magnitude;
            }
            if (has_above) {
                n.above_counts = counts.get() + above + size_t(x);
                n.above_bottom = edges[above + size_t(x)].bottom;
                above_near = blocks[above + size_t(x)].magnitude;
            }
            n.near_a = left_near ? left_near : above_near ? above_near : no_magnitudes;
            n.near_b = above_near ? above_near : left_near ? left_near : no_magnitudes;
            code_block(d, m, tables, dc_reciprocal, n, row[x], counts[current + size_t(x)], edges[current + size_t(x)]);
        }
        if constexpr (!direction::encoding) {
#if defined(QEX_FAST_WIDE)
            if constexpr (direction::wide) {
                store_row_wide(row, width, row_arrays, layout.count);
            } else
#endif
            {
                store_row(row, width, row_arrays, layout.count);
            }
        }
    }
    state = d;
    return true;
}

}  // namespace

void fast_encode_band(const compact_image& image, const fast_layout* layouts, const compact_band& band,
                      fast_model& model, std::vector<uint8_t>& out) {
    reset_fast_model(model);
    fast_encode_band_from(image, layouts, band, model, out);
}

void fast_encode_band_from(const compact_image& image, const fast_layout* layouts, const compact_band& band,
                           fast_model& model, std::vector<uint8_t>& out) {
    std::vector<fast_interval> intervals;
    std::vector<uint8_t> plain;
    fast_encoder e;
    start_fast_encoder(e, intervals, plain);
    for (int32_t c = 0; c < image.component_count; ++c) {
        code_component(e, nullptr, model.classes[c == 0 ? 0 : 1], image.components[c], band, layouts[c]);
    }
    finish_fast_encoder(e, out);
}

namespace {

template <bool wide>
[[gnu::always_inline]] inline compact_status decode_components(const compact_image& image, const fast_layout* layouts,
                                                               const compact_band& band, const uint8_t* data,
                                                               size_t size, fast_model& model) {
    fast_input input;
    fast_decoder_of<wide> d;
    start_fast_decoder(d, input, data, size);
    if (input.malformed) return compact_stream_short;
    for (int32_t c = 0; c < image.component_count; ++c) {
        if (!code_component(d, &input, model.classes[c == 0 ? 0 : 1], image.components[c], band, layouts[c])) {
            return compact_stream_short;
        }
    }
    switch (fast_decoder_fit(d, input)) {
    case fast_exact: return compact_ok;
    case fast_short: return compact_stream_short;
    case fast_long: return compact_stream_long;
    }
    return compact_stream_short;
}

[[gnu::noinline]] compact_status decode_plain_build(const compact_image& image, const fast_layout* layouts,
                                                    const compact_band& band, const uint8_t* data, size_t size,
                                                    fast_model& model) {
    return decode_components<false>(image, layouts, band, data, size, model);
}

#if defined(QEX_FAST_WIDE)
// The AVX2 build (its block phases are the wide decoder's overloads).
[[gnu::noinline]] compact_status decode_wide_build(const compact_image& image, const fast_layout* layouts,
                                                   const compact_band& band, const uint8_t* data, size_t size,
                                                   fast_model& model) {
    return decode_components<true>(image, layouts, band, data, size, model);
}
#endif

}  // namespace

compact_status fast_decode_band(const compact_image& image, const fast_layout* layouts, const compact_band& band,
                                const uint8_t* data, size_t size, fast_model& model) {
    if (!check_compact_image(image)) return compact_bad_image;
    if (!band_fits(image, band)) return compact_bad_bands;
    reset_fast_model(model);
#if defined(QEX_FAST_WIDE)
    if (chosen_instruction_set() >= instructions_avx2) return decode_wide_build(image, layouts, band, data, size, model);
#endif
    return decode_plain_build(image, layouts, band, data, size, model);
}
