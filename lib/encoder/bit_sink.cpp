#include "encoder/bit_sink.h"

__attribute__((noinline, cold)) uint8_t* stuff_bytes(uint8_t* begin, uint8_t* end) {
    // Nothing before the first 0xFF moves.
    while (*begin != 0xFF) ++begin;
    size_t zeros = 0;
    for (uint8_t* p = begin; p < end; ++p) zeros += *p == 0xFF;
    // From the back, so that every byte moves once.
    uint8_t* to = end + zeros;
    for (uint8_t* p = end; p > begin;) {
        uint8_t byte = *--p;
        if (byte == 0xFF) *--to = 0x00;
        *--to = byte;
    }
    return end + zeros;
}
