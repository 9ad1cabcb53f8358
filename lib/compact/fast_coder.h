// The coder of the fast coefficient model: adaptive distributions of up to
// 15 symbols coded by two interleaved rANS states, and a second stream of
// plain bits for what no model shrinks (signs, the low bits of magnitudes).
//
// A distribution is 16 cumulative frequencies out of 2^15, kept with 2^15
// subtracted so that one signed 16-bit compare per lane finds the symbol a
// slot falls in. The decoder's work per symbol is a compare of the slot
// against all 16 lanes at once, the highest lane below it, one multiply and
// a refill that is rarely needed; the two states take the symbols in turn,
// so that one symbol's arithmetic overlaps the next one's.
//
// rANS decodes in the reverse order of encoding: the encoder runs the model
// forward, keeps each symbol's interval, and at the end of the band codes
// them backwards. Both directions walk the same model code (the block coder
// of fast_band_codec.cpp); the encoder and the decoders here carry the same
// names. The decoder has two builds, one for any processor and one with
// AVX2 and BMI2 (fast_wide_decoder), which decode the same bytes to the same
// coefficients.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QEX_FAST_WIDE 1
#define QEX_FAST_WIDE_TARGET gnu::target("avx2,bmi,bmi2,popcnt")
#endif

constexpr int fast_probability_bits = 15;
constexpr uint32_t fast_total = uint32_t(1) << fast_probability_bits;
constexpr int fast_max_symbols = 15;

// A distribution over at most 15 symbols: lane i holds T × P(symbol < i) -
// 2^15 (T = 2^15) as a signed 16-bit number, so lane 0 is -32768 and the
// lanes from the symbol count up hold 0 (= T). Every symbol of the alphabet
// keeps at least 1/2^15 (the lanes stay strictly increasing up to T).
struct alignas(32) fast_distribution {
    int16_t lane[16];
};

// How fast a distribution adapts: it moves 1/2^rate of the way towards the
// symbol just coded, the rate growing with the symbols it has seen (kept
// beside it, up to fast_seen_limit) so that a fresh context learns quickly.
constexpr uint8_t fast_seen_limit = 255;
extern const uint8_t fast_rate_of_seen[256];

// The distribution of `symbols` symbols with the given frequencies (any
// positive scale; 0 counts as 1), as its lanes.
fast_distribution make_distribution(const uint32_t* frequencies, int symbols);

// Even odds over `symbols` symbols.
fast_distribution even_distribution(int symbols);

// What adaptation moves a distribution of `symbols` symbols towards after
// symbol s: lane i to i (i <= s) or T - symbols + i (i > s, at most T), less
// 2^15 as the lanes. Moving part of the way there leaves each symbol at
// least 1: the difference of two lanes never falls below the smaller of
// theirs and the targets'.
template <int symbols>
inline constexpr std::array<fast_distribution, fast_max_symbols> adaptation_targets = [] {
    static_assert(symbols >= 2 && symbols <= fast_max_symbols);
    std::array<fast_distribution, fast_max_symbols> targets{};
    for (int s = 0; s < fast_max_symbols; ++s) {
        for (int i = 0; i < 16; ++i) {
            const int32_t target = i <= s ? i : std::min<int32_t>(int32_t(fast_total) - symbols + i, int32_t(fast_total));
            targets[size_t(s)].lane[i] = int16_t(target - 32768);
        }
    }
    return targets;
}();

// The tables adaptation reads, a copy beside each set of distributions
// (fast_model.h) so that the register that reaches the distributions reaches
// them too: the targets for the alphabets of 15, 8 and 10 symbols, and the
// rate by the count seen.
struct fast_tables {
    fast_distribution targets15[fast_max_symbols];
    fast_distribution targets8[fast_max_symbols];
    fast_distribution targets10[fast_max_symbols];
    uint8_t rates[256];
};

void make_fast_tables(fast_tables& tables);

template <int symbols>
[[gnu::always_inline]] inline const fast_distribution* targets_of(const fast_tables& t) {
    static_assert(symbols == 15 || symbols == 8 || symbols == 10);
    if constexpr (symbols == 15) return t.targets15;
    if constexpr (symbols == 8) return t.targets8;
    return t.targets10;
}

// The symbol whose interval holds `slot` (0 to 2^15 - 1): the highest lane
// at or below it. Lanes from the symbol count up are never at or below a
// slot, so the result is a symbol of the alphabet whatever the slot. The
// portable build is what processors without SSE2 run (the tests compare).
inline uint32_t symbol_of_slot_portable(const fast_distribution& d, uint32_t slot) {
    uint32_t count = 0;
    for (int i = 1; i < 16; ++i) count += int32_t(d.lane[i]) + 32768 <= int32_t(slot);
    return count;
}

[[gnu::always_inline]] inline uint32_t symbol_of_slot(const fast_distribution& d, uint32_t slot) {
#if defined(__SSE2__)
    // slot - 2^15 + 1 > lane  <=>  lane + 2^15 <= slot (no overflow: slot < 2^15).
    const __m128i probe = _mm_set1_epi16(int16_t(int32_t(slot) - 32767));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(d.lane));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(d.lane + 8));
    const __m128i below = _mm_packs_epi16(_mm_cmpgt_epi16(probe, low), _mm_cmpgt_epi16(probe, high));
    // The lanes increase: those below are lanes 0 (always) to s.
    return uint32_t(31 ^ __builtin_clz(uint32_t(_mm_movemask_epi8(below))));
#else
    return symbol_of_slot_portable(d, slot);
#endif
}

// The interval of symbol s: its start and its frequency (at least 1).
[[gnu::always_inline]] inline uint32_t symbol_start(const fast_distribution& d, uint32_t s) {
    return uint32_t(uint16_t(d.lane[s]) ^ 0x8000u);
}

[[gnu::always_inline]] inline uint32_t symbol_frequency(const fast_distribution& d, uint32_t s) {
    // Symbols go up to 14, so lane s + 1 is there.
    return (uint32_t(uint16_t(d.lane[s + 1]) ^ 0x8000u)) - symbol_start(d, s);
}

// The rate after `seen` symbols, and the count moved on.
[[gnu::always_inline]] inline int next_rate(const fast_tables& t, uint8_t& seen) {
    const int rate = t.rates[seen];
    seen = uint8_t(seen + (seen < fast_seen_limit));
    return rate;
}

// Moves every lane 1/2^rate of the way towards the target's, rounding
// down (an arithmetic shift). The differences fit 16 bits: lanes 1 to 15
// lie in [1 - 2^15, 0]. Lanes 0 and those from the symbol count up equal
// their targets' and stay. The portable build is what processors without
// SSE2 run (the tests compare).
inline void move_lanes_portable(fast_distribution& d, const fast_distribution& target, int rate) {
    for (int i = 0; i < 16; ++i) d.lane[i] = int16_t(d.lane[i] + ((int32_t(target.lane[i]) - d.lane[i]) >> rate));
}

[[gnu::always_inline]] inline void move_lanes(fast_distribution& d, const fast_distribution& target, int rate) {
#if defined(__SSE2__)
    __m128i* lanes = reinterpret_cast<__m128i*>(d.lane);
    const __m128i* targets = reinterpret_cast<const __m128i*>(target.lane);
    const __m128i shift = _mm_cvtsi32_si128(rate);
    const __m128i low = _mm_load_si128(lanes);
    const __m128i high = _mm_load_si128(lanes + 1);
    _mm_store_si128(lanes, _mm_add_epi16(low, _mm_sra_epi16(_mm_sub_epi16(_mm_load_si128(targets), low), shift)));
    _mm_store_si128(lanes + 1,
                    _mm_add_epi16(high, _mm_sra_epi16(_mm_sub_epi16(_mm_load_si128(targets + 1), high), shift)));
#else
    move_lanes_portable(d, target, rate);
#endif
}

// Moves the distribution 1/2^rate of the way towards its targets after s.
template <int symbols>
[[gnu::always_inline]] inline void adapt_distribution(const fast_tables& t, fast_distribution& d, uint8_t& seen,
                                                      uint32_t s) {
    const int rate = next_rate(t, seen);
    move_lanes(d, targets_of<symbols>(t)[s], rate);
}

// The rANS state lies in [2^31, 2^63); it takes and gives 32 bits at a time.
constexpr uint64_t fast_state_floor = uint64_t(1) << 31;

// The encoder keeps every symbol's interval of the band in order, and the
// plain bits in a stream of their own (least significant bit first).
struct fast_interval {
    uint16_t start;
    uint16_t frequency;
};

struct fast_encoder {
    static constexpr bool encoding = true;
    static constexpr bool wide = false;
    std::vector<fast_interval>* intervals;
    std::vector<uint8_t>* plain;
    uint64_t bits;  // plain bits not yet in `plain`
    int32_t held;   // how many
};

inline void start_fast_encoder(fast_encoder& e, std::vector<fast_interval>& intervals, std::vector<uint8_t>& plain) {
    intervals.clear();
    plain.clear();
    e.intervals = &intervals;
    e.plain = &plain;
    e.bits = 0;
    e.held = 0;
}


[[gnu::always_inline]] inline void encode_symbol(fast_encoder& e, const fast_distribution& d, uint32_t s) {
    e.intervals->push_back({uint16_t(symbol_start(d, s)), uint16_t(symbol_frequency(d, s))});
}

// `count` (0 to 24) plain bits of value.
[[gnu::always_inline]] inline void encode_plain(fast_encoder& e, uint32_t value, int count) {
    e.bits |= uint64_t(value & ((uint32_t(1) << count) - 1)) << e.held;
    e.held += count;
    while (e.held >= 8) {
        e.plain->push_back(uint8_t(e.bits));
        e.bits >>= 8;
        e.held -= 8;
    }
}

// The band's coded bytes: the length of the rANS part (4 bytes), the rANS
// part, the plain bits. Appended to out.
void finish_fast_encoder(fast_encoder& e, std::vector<uint8_t>& out);

// The decoder reads from a copy of the band's bytes followed by zeros, so
// that it reads without a bound check; a guard before each block stops the
// decoding once a reader ran past its part (damaged bytes then cost no more
// than one block past their end).
struct fast_input {
    std::vector<uint8_t> bytes;
    const uint8_t* coded_end;  // of the rANS part
    uint64_t plain_bits;       // of the plain part
    bool overrun;
    bool malformed;  // the parts do not fit the band's bytes
};

template <bool wide_build>
struct fast_decoder_of {
    static constexpr bool encoding = false;
    static constexpr bool wide = wide_build;
    uint64_t state;  // takes the next symbol
    uint64_t other;  // takes the one after
    const uint8_t* next;
    const uint8_t* plain;  // the plain part
    uint64_t position;     // plain bits taken
};
using fast_decoder = fast_decoder_of<false>;
using fast_wide_decoder = fast_decoder_of<true>;

// The most any block reads past its part's end before the guard, which the
// zeros after the data must outlast.
constexpr size_t fast_block_read_bound = 4096;

template <bool wide>
void start_fast_decoder(fast_decoder_of<wide>& d, fast_input& input, const uint8_t* data, size_t size);

[[gnu::always_inline]] inline uint32_t load_le32(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
}

[[gnu::always_inline]] inline uint64_t load_le64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The state after the symbol whose interval starts `offset` below the slot
// and is `frequency` wide, refilled from the rANS part when it fell below
// the floor; the states then swap.
template <bool wide>
[[gnu::always_inline]] inline void next_state(fast_decoder_of<wide>& d, uint64_t x, uint32_t offset,
                                              uint32_t frequency) {
    x = uint64_t(frequency) * (x >> fast_probability_bits) + offset;
    if (x < fast_state_floor) {
        x = x << 32 | load_le32(d.next);
        d.next += 4;
    }
    d.state = d.other;
    d.other = x;
}

// The lanes of symbol s and s + 1 give its interval: the bias cancels in the
// frequency.
template <int symbols>
[[gnu::always_inline]] inline uint32_t decode_symbol(fast_decoder& d, const fast_tables& t, fast_distribution& dist,
                                                     uint8_t& seen) {
    const uint64_t x = d.state;
    const uint32_t slot = uint32_t(x) & (fast_total - 1);
    const uint32_t s = symbol_of_slot(dist, slot);
    const int32_t low = dist.lane[s];
    next_state(d, x, uint32_t(int32_t(slot) - 32768 - low), uint32_t(int32_t(dist.lane[s + 1]) - low));
    adapt_distribution<symbols>(t, dist, seen, s);
    return s;
}

#if defined(QEX_FAST_WIDE)
template <int symbols>
[[QEX_FAST_WIDE_TARGET]] inline uint32_t decode_symbol(fast_wide_decoder& d, const fast_tables& t, fast_distribution& dist,
                                                        uint8_t& seen) {
    const uint64_t x = d.state;
    const uint32_t slot = uint32_t(x) & (fast_total - 1);
    __m256i* where = reinterpret_cast<__m256i*>(dist.lane);
    const __m256i lanes = _mm256_load_si256(where);
    const __m256i probe = _mm256_set1_epi16(int16_t(int32_t(slot) - 32767));
    // Two mask bits per lane: the highest set is 2 s + 1 (lane 0's always
    // are).
    const uint32_t below = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi16(probe, lanes)));
    const uint32_t s = uint32_t(31 ^ __builtin_clz(below)) >> 1;
    const int32_t low = dist.lane[s];
    next_state(d, x, uint32_t(int32_t(slot) - 32768 - low), uint32_t(int32_t(dist.lane[s + 1]) - low));
    const int rate = next_rate(t, seen);
    const __m256i target = _mm256_load_si256(reinterpret_cast<const __m256i*>(targets_of<symbols>(t)[s].lane));
    _mm256_store_si256(where, _mm256_add_epi16(lanes, _mm256_sra_epi16(_mm256_sub_epi16(target, lanes),
                                                                      _mm_cvtsi32_si128(rate))));
    return s;
}
#endif

// Up to 24 plain bits.
template <bool wide>
[[gnu::always_inline]] inline uint32_t decode_plain(fast_decoder_of<wide>& d, int count) {
    const uint64_t word = load_le64(d.plain + (d.position >> 3)) >> (d.position & 7);
    d.position += uint32_t(count);
    return uint32_t(word) & ((uint32_t(1) << count) - 1);
}

// False, noted in `input`, once a reader ran past its part.
template <bool wide>
[[gnu::always_inline]] inline bool guard_fast_decoder(const fast_decoder_of<wide>& d, fast_input& input) {
    if (d.next > input.coded_end || d.position > input.plain_bits) [[unlikely]] {
        input.overrun = true;
        return false;
    }
    return true;
}

// A stream decoded to its end is whole when the states are back where the
// encoder started them and every byte of both parts was read.
enum fast_fit : int32_t { fast_exact, fast_short, fast_long };

template <bool wide>
fast_fit fast_decoder_fit(const fast_decoder_of<wide>& d, const fast_input& input);

// Both directions by one name, for the block coder: the symbol (given when
// encoding) and the distribution's adaptation; plain bits.
template <int symbols>
[[gnu::always_inline]] inline uint32_t code_symbol(fast_encoder& e, const fast_tables& t, fast_distribution& d,
                                                   uint8_t& seen, uint32_t s) {
    encode_symbol(e, d, s);
    adapt_distribution<symbols>(t, d, seen, s);
    return s;
}

template <int symbols, bool wide>
[[gnu::always_inline]] inline uint32_t code_symbol(fast_decoder_of<wide>& dec, const fast_tables& t, fast_distribution& d,
                                                   uint8_t& seen, uint32_t) {
    return decode_symbol<symbols>(dec, t, d, seen);
}

[[gnu::always_inline]] inline uint32_t code_plain(fast_encoder& e, uint32_t value, int count) {
    encode_plain(e, value, count);
    return value & ((uint32_t(1) << count) - 1);
}

template <bool wide>
[[gnu::always_inline]] inline uint32_t code_plain(fast_decoder_of<wide>& d, uint32_t, int count) {
    return decode_plain(d, count);
}
