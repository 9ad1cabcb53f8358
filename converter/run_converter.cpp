#include <cstdint>
#include <vector>

#if QEX_COMPACT
#include "compact/compact_file.h"
#endif

#include "converter/convert.h"
#include "converter/image_state.h"
#include "harness/shim.h"

namespace {

constexpr uint32_t piece_size = 4096;

// Entry `index` of a list that ends with a null entry; null when the list
// is shorter.
const char* list_entry(char** list, int32_t index) {
    if (!list) return nullptr;
    for (int32_t i = 0; i < index; ++i) {
        if (!list[i]) return nullptr;
    }
    return list[index];
}

// Reads the whole segment into container_buffer in requests of 4,096 bytes.
// A segment that does not fit is read to its end all the same, so that the
// stream stays in step, but only the part that fits is kept; *too_large
// tells.
int32_t read_segment(std::FILE* input, bool* too_large) {
    static uint8_t scratch[piece_size];
    int64_t total = 0;
    *too_large = false;
    for (;;) {
        uint8_t* destination = total + int64_t(piece_size) <= int64_t(converter_buffer_size)
            ? container_buffer + total
            : scratch;
        uint32_t n = fread1(destination, 1, piece_size, input);
        if (n > piece_size) n = piece_size;
        if (destination == scratch) {
            if (n > 0) *too_large = true;
        } else {
            total += n;
        }
        if (n < piece_size) break;
    }
    return int32_t(total);
}

#if QEX_COMPACT
// Converts a compact file of `size` bytes at the start of container_buffer:
// its container is decoded into container_buffer (the compact file is moved
// aside first) on this one thread and converted; a JPEG file without the
// length and checksum the compact file states gives nothing.
int32_t convert_compact_segment(int32_t size) {
    std::vector<uint8_t> compact(container_buffer, container_buffer + size);
    compact_file_facts facts;
    const char* reason = "";
    if (!container_of_compact_file_into(compact.data(), compact.size(), 1, container_buffer, converter_buffer_size,
                                        facts, &reason)) {
        reset_image_state();
        set_conversion_error("%s", reason);
        return 0;
    }
    compact = std::vector<uint8_t>();
    const int32_t jpeg_size = convert_container(int32_t(facts.container_size)).jpeg_size;
    if (!compact_jpeg_matches(facts, jpeg_buffer, size_t(jpeg_size))) {
        set_conversion_error("the rebuilt JPEG file does not have the length and checksum the compact file states");
        return 0;
    }
    return jpeg_size;
}
#endif

}  // namespace

int32_t run_converter(int32_t /*arg_count*/, char** arg_list) {
    std::FILE* input = fopen1(list_entry(arg_list, 2), "rb");
    if (!input) return 1;
    std::FILE* output = fopen1(list_entry(arg_list, 3), "wb");
    if (!output) return 2;

    bool too_large = false;
    int32_t total = read_segment(input, &too_large);

    int32_t size = 0;
    if (too_large) {
        // Nothing of an oversized container is converted: release the last
        // image and leave the reason in the record.
        reset_image_state();
        set_conversion_error("container too large");
#if QEX_COMPACT
    } else if (looks_like_compact_file(container_buffer, size_t(total))) {
        size = convert_compact_segment(total);
#endif
    } else {
        size = convert_container(total).jpeg_size;
    }
    fclose1(input);

    for (int32_t written = 0; written < size;) {
        uint32_t n = uint32_t(size - written) < piece_size ? uint32_t(size - written) : piece_size;
        uint32_t taken = fwrite1(jpeg_buffer + written, 1, n, output);
        if (taken == 0) break;
        written += int32_t(taken);
    }
    fclose1(output);
    return 0;
}
