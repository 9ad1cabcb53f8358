/*
 * Builds the tables and distributions that the inline coding steps read, and closes and reopens a
 * band's stream. Encoding only collects intervals and plain bits until finish_fast_encoder writes
 * them as length, two states, words and plain bytes. start_fast_decoder finds those parts again,
 * and fast_decoder_fit, meant for after the last symbol, judges whether they were used up exactly.
 */
#include "compact/fast_coder.h"

#include <algorithm>

namespace {

// Moving 1/2^rate of the way after `seen` symbols: about 1/(seen + 2), as a
// count would, then settling at 1/32.
constexpr int settled_rate = 7;

// The largest rate with 2^rate <= seen + 2, held at settled_rate: 1 for seen 0, 3 for seen 6, 7
// from seen 126 on.
constexpr uint8_t rate_of(int seen) {
    int rate = 1;
    while (rate < settled_rate && (2 << rate) <= seen + 2) ++rate;
    return uint8_t(rate);
}

}  // namespace

const uint8_t fast_rate_of_seen[256] = {
#define R4(n) rate_of(n), rate_of(n + 1), rate_of(n + 2), rate_of(n + 3)
#define R16(n) R4(n), R4(n + 4), R4(n + 8), R4(n + 12)
#define R64(n) R16(n), R16(n + 16), R16(n + 32), R16(n + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
};

void make_fast_tables(fast_tables& tables) {
    for (int s = 0; s < fast_max_symbols; ++s) {
        tables.targets15[s] = adaptation_targets<15>[size_t(s)];
        tables.targets8[s] = adaptation_targets<8>[size_t(s)];
        tables.targets10[s] = adaptation_targets<10>[size_t(s)];
    }
    std::memcpy(tables.rates, fast_rate_of_seen, sizeof tables.rates);
}

// Lanes are running sums of the shares. Frequencies 1, 1, 2 give shares 8192, 8192, 16383, the
// last raised to 16384, so the lanes are -32768, -24576, -16384 and then 0.
fast_distribution make_distribution(const uint32_t* frequencies, int symbols) {
    fast_distribution d{};
    uint64_t total = 0;
    for (int i = 0; i < symbols; ++i) total += std::max<uint32_t>(frequencies[i], 1);
    // Each symbol 1, the rest shared by frequency, what rounding leaves to the
    // first most frequent.
    const uint32_t share = fast_total - uint32_t(symbols);
    uint32_t given[fast_max_symbols] = {};
    uint32_t sum = 0;
    int largest = 0;
    for (int i = 0; i < symbols; ++i) {
        const uint32_t f = std::max<uint32_t>(frequencies[i], 1);
        given[i] = 1 + uint32_t(uint64_t(f) * share / total);
        sum += given[i];
        if (f > std::max<uint32_t>(frequencies[largest], 1)) largest = i;
    }
    // The shares were rounded down, so sum is at most fast_total and the difference cannot wrap.
    given[largest] += fast_total - sum;
    uint32_t below = 0;
    for (int i = 0; i < 16; ++i) {
        d.lane[i] = int16_t(int32_t(std::min(below, fast_total)) - 32768);
        if (i < symbols) below += given[i];
        if (i >= symbols) d.lane[i] = 0;
    }
    return d;
}

fast_distribution even_distribution(int symbols) {
    uint32_t ones[fast_max_symbols];
    std::fill(ones, ones + fast_max_symbols, 1u);
    return make_distribution(ones, symbols);
}

void finish_fast_encoder(fast_encoder& e, std::vector<uint8_t>& out) {
    // Zero bits fill the last byte, since encode_plain gives off whole bytes only: with 3 bits
    // held, 5 more.
    if (e.held > 0) encode_plain(e, 0, 8 - e.held);
    // Backwards through the intervals, symbol i by state i mod 2; the words
    // given off are read in the reverse order of their writing.
    const std::vector<fast_interval>& intervals = *e.intervals;
    std::vector<uint32_t> words;
    words.reserve(intervals.size() / 2 + 16);
    uint64_t states[2] = {fast_state_floor, fast_state_floor};
    for (size_t i = intervals.size(); i-- > 0;) {
        uint64_t& x = states[i & 1];
        const uint64_t frequency = intervals[i].frequency;
        // Below frequency × 2^48 the coding step keeps x under 2^63. Giving off one word is
        // enough: any x under 2^63 falls under 2^31.
        if (x >= frequency << 48) {
            words.push_back(uint32_t(x));
            x >>= 32;
        }
        // The low 15 bits become a slot inside the symbol's interval, from which next_state
        // recovers x.
        x = ((x / frequency) << fast_probability_bits) + x % frequency + intervals[i].start;
    }
    const size_t coded = 16 + 4 * words.size();
    const size_t at = out.size();
    out.resize(at + 4 + coded + e.plain->size());
    uint8_t* p = out.data() + at;
    auto put32 = [&p](uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
    };
    put32(uint32_t(coded));
    for (uint64_t state : states) {
        put32(uint32_t(state));
        put32(uint32_t(state >> 32));
    }
    for (size_t i = words.size(); i-- > 0;) put32(words[i]);
    if (!e.plain->empty()) std::memcpy(p, e.plain->data(), e.plain->size());
}

template <bool wide>
void start_fast_decoder(fast_decoder_of<wide>& d, fast_input& input, const uint8_t* data, size_t size) {
    input.bytes.assign(data, data + size);
    input.bytes.resize(size + fast_block_read_bound + 16, 0);
    // Taken after the resize, which may move the bytes.
    const uint8_t* base = input.bytes.data();
    input.overrun = false;
    input.malformed = size < 4 + 16;
    const size_t after_length = size - std::min<size_t>(size, 4);
    size_t coded = size >= 4 ? load_le32(base) : 0;
    // The two states alone take 16 bytes. A length that does not fit is cut to what is there,
    // keeping coded_end within the data: 10 bytes that state 100 give 6.
    if (coded < 16 || coded > after_length) {
        input.malformed = true;
        coded = std::min(coded, after_length);
    }
    const uint8_t* coded_start = base + std::min<size_t>(size, 4);
    input.coded_end = coded_start + coded;
    input.plain_bits = 8 * uint64_t(after_length - coded);
    d.next = coded_start;
    d.state = load_le64(d.next);
    d.other = load_le64(d.next + 8);
    d.next += 16;
    d.plain = input.coded_end;
    d.position = 0;
}

template <bool wide>
fast_fit fast_decoder_fit(const fast_decoder_of<wide>& d, const fast_input& input) {
    if (input.malformed || input.overrun || d.next > input.coded_end || d.position > input.plain_bits) {
        return fast_short;
    }
    // A state off the floor also counts as long, even with all bytes read. The bits taken round up
    // to whole bytes because the encoder pads: 13 bits match 2 bytes.
    if (d.next != input.coded_end || d.state != fast_state_floor || d.other != fast_state_floor ||
        (d.position + 7) / 8 != input.plain_bits / 8) {
        return fast_long;
    }
    return fast_exact;
}

template void start_fast_decoder(fast_decoder_of<false>&, fast_input&, const uint8_t*, size_t);
template void start_fast_decoder(fast_decoder_of<true>&, fast_input&, const uint8_t*, size_t);
template fast_fit fast_decoder_fit(const fast_decoder_of<false>&, const fast_input&);
template fast_fit fast_decoder_fit(const fast_decoder_of<true>&, const fast_input&);
