// The batch stream format: each segment is its data bytes, escaped, followed
// by the separator 99 19 D3 FF. Within a segment, a data byte FE or FF whose
// three preceding data bytes are 99 19 D3 is written with the escape byte FE
// in front of it, so escaped data never holds 99 19 D3 FF.
#pragma once
#include <cstdint>
#include <cstring>

constexpr uint8_t segment_separator[4] = {0x99, 0x19, 0xD3, 0xFF};
constexpr uint8_t escape_byte = 0xFE;

// Whether a data byte after 99 19 D3 needs the escape in front of it.
constexpr bool needs_escape(uint8_t byte) { return byte == 0xFE || byte == 0xFF; }

// How many of the bytes 99 19 D3 the data bytes written so far end with, in
// order, after one more data byte, given how many they ended with before it
// (0 to 3). At 3, the next data byte is escaped when it needs it.
constexpr int separator_match_after(int matched, uint8_t byte) {
    if (matched < 3 && byte == segment_separator[matched]) return matched + 1;
    return byte == segment_separator[0] ? 1 : 0;
}

// The first position in [begin, end) where 99 19 D3 could start, judged by the
// bytes that lie within the range (a 99 near the end may go on beyond it);
// end when there is none. Every byte before it is plain data to both codecs.
inline const uint8_t* find_separator_start(const uint8_t* begin, const uint8_t* end) {
    const uint8_t* p = begin;
    while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, segment_separator[0], static_cast<size_t>(end - p)));
        if (!p) return end;
        bool could_start = (p + 1 >= end || p[1] == segment_separator[1]) &&
                           (p + 2 >= end || p[2] == segment_separator[2]);
        if (could_start) return p;
        ++p;
    }
    return end;
}
