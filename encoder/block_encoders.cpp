#include "encoder/block_encoders.h"

#include <cstdlib>

namespace {

// The pending words of the thread, given back when the thread ends. An
// end-of-band run holds the bits of at most 32,767 blocks of 63 positions,
// so this stays below 260 KiB.
struct word_storage {
    uint64_t* words;
    int32_t capacity;
    ~word_storage() { std::free(words); }
};

thread_local word_storage storage{};

}  // namespace

void store_correction_word(correction_bits& pending) {
    if (pending.word_count == storage.capacity) {
        int32_t capacity = storage.capacity ? 2 * storage.capacity : 1024;
        void* grown = std::realloc(storage.words, size_t(capacity) * sizeof(uint64_t));
        if (!grown) {
            // The bits are lost; the fault fails the conversion.
            set_encoder_fault("out of memory error");
            pending.partial_count = 0;
            return;
        }
        storage.words = static_cast<uint64_t*>(grown);
        storage.capacity = capacity;
    }
    storage.words[pending.word_count++] = pending.partial;
    pending.partial = 0;
    pending.partial_count = 0;
}

void emit_correction_words(bit_sink& sink, jpeg_output& output, correction_bits& pending) {
    for (int32_t i = 0; i < pending.word_count; ++i) {
        // 64 bits are at most 16 bytes stuffed.
        if ((i & 63) == 0) sink.out = need_room(output, sink.out, 64 * 16 + 16);
        put_bits(sink, storage.words[i] >> 32, 32);
        put_bits(sink, storage.words[i] & 0xFFFFFFFFu, 32);
    }
    pending.word_count = 0;
    // The rest of the block still to come has its room.
    sink.out = need_room(output, sink.out, block_room);
}
