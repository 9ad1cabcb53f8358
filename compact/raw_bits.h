// Bits that no context predicts (the signs of interior coefficients, the low
// bits of large magnitudes) bypass the arithmetic coder: they go to a plain
// bit stream beside it, written and read most significant bit first, a few
// cycles each. The writer and the reader stand side by side.
#pragma once
#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

struct raw_bit_writer {
    uint64_t pending;  // the last `used` bits written, not yet stored
    int used;
    std::vector<uint8_t>* out;
};

inline void start_raw_writer(raw_bit_writer& w, std::vector<uint8_t>& out) {
    w.pending = 0;
    w.used = 0;
    w.out = &out;
}

// Writes the low `count` (<= 16) bits of value.
[[gnu::always_inline]] inline void put_raw_bits(raw_bit_writer& w, uint32_t value, int count) {
    w.pending = w.pending << count | value;
    w.used += count;
    if (w.used >= 32) {
        w.used -= 32;
        uint32_t word = uint32_t(w.pending >> w.used);
        uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
        w.out->insert(w.out->end(), bytes, bytes + 4);
    }
}

// Stores the last bits, the last byte filled with zeros.
inline void finish_raw_writer(raw_bit_writer& w) {
    while (w.used >= 8) {
        w.used -= 8;
        w.out->push_back(uint8_t(w.pending >> w.used));
    }
    if (w.used) w.out->push_back(uint8_t(w.pending << (8 - w.used)));
    w.used = 0;
}

struct raw_bit_reader {
    const uint8_t* data;
    size_t size;
    uint64_t position;  // in bits; may pass 8 × size on a damaged stream
};

inline void start_raw_reader(raw_bit_reader& r, const uint8_t* data, size_t size) {
    r.data = data;
    r.size = size;
    r.position = 0;
}

// Takes plain values, so that the reader's state can stay in registers.
[[gnu::cold, gnu::noinline]] inline uint64_t raw_window_slow(const uint8_t* data, size_t size, size_t at) {
    uint64_t window = 0;
    for (size_t i = 0; i < 8; ++i) window = window << 8 | (at + i < size ? data[at + i] : 0);
    return window;
}

// Reads `count` (1 to 16) bits; past the end they read as zeros.
[[gnu::always_inline]] inline uint32_t get_raw_bits(raw_bit_reader& r, int count) {
    size_t at = size_t(r.position >> 3);
    uint64_t window;
    if (r.size >= 8 && at <= r.size - 8) [[likely]] {
        std::memcpy(&window, r.data + at, 8);
        if constexpr (std::endian::native == std::endian::little) window = __builtin_bswap64(window);
    } else {
        window = raw_window_slow(r.data, r.size, at);
    }
    uint32_t value = uint32_t((window << (r.position & 7)) >> (64 - count));
    r.position += uint64_t(count);
    return value;
}

// -1: the reader went past the end; 1: whole bytes were left unread; 0: the
// stream was read exactly (up to the zeros of its last byte).
inline int raw_reader_fit(const raw_bit_reader& r) {
    if (r.position > 8 * uint64_t(r.size)) return -1;
    return (r.position + 7) / 8 < r.size ? 1 : 0;
}
