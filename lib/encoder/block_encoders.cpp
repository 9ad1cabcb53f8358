/*
 * Builds the code tables that the inline block encoders look up, and holds the paths they seldom
 * take. Correction bits that outgrow a register go word by word into a store owned by the coder,
 * and are later written to the sink in the same order. A failure does not stop the coding: it is
 * kept in the coder state.
 */
#include "encoder/block_encoders.h"

#include <cstdlib>

// Keeps the first message only, and as a pointer, so the text must outlive the coder state.
void set_encoder_fault(block_coder_state& coder, const char* message) {
    if (!coder.fault) coder.fault = message;
}

void free_block_coder_state(block_coder_state& coder) {
    std::free(coder.correction_words);
    coder = block_coder_state{};
}

// An end-of-band run holds the bits of at most 32,767 blocks of 63
// positions, so the store stays below 260 KiB.
void store_correction_word(block_coder_state& coder, correction_bits& pending) {
    // Also true for the first word, when both are 0. The longest run needs 32,255 words, so
    // doubling from 1,024 ends at 32,768.
    if (pending.word_count == coder.correction_capacity) {
        int32_t capacity = coder.correction_capacity ? 2 * coder.correction_capacity : 1024;
        void* grown = std::realloc(coder.correction_words, size_t(capacity) * sizeof(uint64_t));
        if (!grown) {
            // The bits are lost; the fault fails the conversion.
            set_encoder_fault(coder, "out of memory error");
            // The caller counts up to exactly 64, so its count must restart here; the old store
            // stays valid.
            pending.partial_count = 0;
            return;
        }
        coder.correction_words = static_cast<uint64_t*>(grown);
        coder.correction_capacity = capacity;
    }
    coder.correction_words[pending.word_count++] = pending.partial;
    pending.partial = 0;
    pending.partial_count = 0;
}

void emit_correction_words(bit_sink& sink, jpeg_output& output, const block_coder_state& coder,
                           correction_bits& pending) {
    // Each word goes out high half first, in two puts, because one put takes at most 57 bits.
    for (int32_t i = 0; i < pending.word_count; ++i) {
        // 64 words are 512 bytes, at most 1,024 stuffed.
        if ((i & 63) == 0) sink_room(sink, output, 64 * 16 + 16);
        put_bits(sink, coder.correction_words[i] >> 32, 32);
        put_bits(sink, coder.correction_words[i] & 0xFFFFFFFFu, 32);
    }
    pending.word_count = 0;
    // The rest of the block still to come has its room.
    sink_room(sink, output, block_room);
}

// An entry holds the total bit count in its low 8 bits, then room for the extra bits, then the
// code. Code 1010 with size 2 gives 0x2806; value 3 makes it 0x2B06, the six bits 101011.
void make_coding_table(const huffman_encode_table& table, bool dc, coding_table& coding) {
    for (int32_t symbol = 0; symbol < 256 + 16; ++symbol) {
        int32_t length = symbol < 256 ? table.code_length[symbol] : 0;
        // A DC symbol is the size itself (0 to 16).
        int32_t size = dc ? (symbol <= 16 ? symbol : 0) : symbol & 15;
        if (length == 0) {
            coding.entries[symbol] = coding_missing_code | 1;
            continue;
        }
        coding.entries[symbol] = uint64_t(table.code[symbol]) << (8 + size) | uint64_t(length + size);
    }
    if (dc) return;
    for (int32_t symbol = 0; symbol < 256; ++symbol) {
        int32_t length = table.code_length[symbol];
        coding.vector_code_low[symbol] = uint8_t(length ? table.code[symbol] : 0);
        coding.vector_code_high[symbol] = uint8_t(length ? table.code[symbol] >> 8 : 0);
        coding.vector_code_lengths[symbol] = uint8_t(length);
    }
    for (int32_t run = 0; run < 16; ++run) {
        uint32_t* row = coding.small_values + run * small_value_row;
        for (int32_t value = -small_value_limit; value < small_value_limit; ++value) {
            int32_t size = category(value);
            // Zero is never looked up.
            uint64_t entry = value ? coding.entries[run * 16 + size] : coding_missing_code | 1;
            if (!(entry & coding_missing_code)) entry |= uint64_t(extra_bits(value) & low_bits_mask[size]) << 8;
            // With a 16-bit code, 32 bits leave room for sizes up to 8.
            row[value + small_value_limit] = uint32_t(entry);
        }
    }
}
