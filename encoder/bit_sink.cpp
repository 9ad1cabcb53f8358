/*
 * Writes the leading bytes of a left-aligned bit word, adding a zero after each 0xFF.
 */
#include "encoder/bit_sink.h"

// The caller provides room for 2 * bytes, the all-0xFF case.
__attribute__((noinline, cold)) uint8_t* write_stuffed_bytes(uint8_t* out, uint64_t bits, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) {
        uint8_t byte = uint8_t(bits >> (56 - 8 * i));
        *out++ = byte;
        if (byte == 0xFF) *out++ = 0x00;
    }
    return out;
}
