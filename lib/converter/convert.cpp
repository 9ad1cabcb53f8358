#include "converter/convert.h"

#include <cstdint>

#include "converter/coefficient_feed.h"
#include "converter/container_input.h"
#include "converter/helper_threads.h"
#include "converter/image_state.h"
#include "converter/jpeg_output.h"
#include "converter/memory_limit.h"
#include "converter/work_bound.h"
#include "output/jpeg_writer.h"

namespace {

thread_local const uint8_t* last_jpeg = nullptr;

// Most JPEG files are a tenth of their container or less; the buffer starts
// at half and grows when a file needs more.
size_t expected_jpeg_size(size_t container_size) { return container_size / 2 + 65536; }

// The window a drained conversion writes through.
constexpr size_t drain_window = size_t(1) << 20;

// What a conversion reads: a container, or a skeleton whose coefficients a
// feed gives (the container's size then stands for the limits).
struct conversion_input {
    const uint8_t* data;
    size_t size;
    size_t container_size;
    const coefficient_feed* feed;
    size_t jpeg_limit;  // most JPEG bytes the caller takes (SIZE_MAX: any)
};

conversion_result convert(const conversion_input& input, const jpeg_drain* drain, bool* taken) {
    const size_t size = input.container_size;
    // The state of the last image stays until the reset below, but its
    // verdict belongs to it alone.
    image.error_level = 0;
    image.error_message[0] = 0;
    reset_image_state();
    last_jpeg = nullptr;
    if (size > largest_input()) {
        set_conversion_error("the container is larger than the %zu bytes a conversion may take in", largest_input());
        return conversion_result{nullptr, 0, image.error_level, image.error_message};
    }

    // The phases after the reader need the header and the image geometry;
    // once those exist a failing reader still gives the JPEG made of what
    // was read. The two signature bytes are not examined.
    size_t length = 0;
    bool read = input.feed ? read_skeleton(input.data, input.size) : read_container(input.data, input.size);
    if (input.feed) {
        // The feed is taken only by a complete image whose header fits it;
        // any other is left, untouched, to the container's path.
        *taken = read && feed_fits_image();
        if (!*taken) return conversion_result{nullptr, 0, 0, ""};
        image.feed = input.feed;
    }
    if (read || image.arrays_ready) {
        if (check_work_bound()) {
            size_t limit = output_bound(size);
            if (limit > largest_input()) limit = largest_input();
            const bool stated = input.jpeg_limit < limit;
            if (stated) limit = input.jpeg_limit;
            // A file cut short is written whole and then cut, so its output
            // keeps every byte until the end and is drained at once.
            const jpeg_drain* window_drain = image.has_cut ? nullptr : drain;
            const size_t expected = window_drain ? drain_window
                                    : stated     ? limit + output_least_capacity
                                                 : expected_jpeg_size(size);
            jpeg_output& output = start_jpeg_output(expected, limit, window_drain);
            image.output = &output;
            if (write_jpeg(output)) {
                drain_jpeg_output(output);
                length = output_length(output);
                if (drain && !window_drain && length) drain->take(drain->context, output.data, length);
            }
            if (!drain) last_jpeg = output.data;
            image.output = nullptr;
        }
    }
    image.feed = nullptr;
    return conversion_result{last_jpeg, int32_t(length), image.error_level, image.error_message};
}

}  // namespace

conversion_result convert_container_from(const uint8_t* container, size_t size) {
    return convert(conversion_input{container, size, size, nullptr, SIZE_MAX}, nullptr, nullptr);
}

conversion_result convert_container_within(const uint8_t* container, size_t size, size_t jpeg_limit) {
    return convert(conversion_input{container, size, size, nullptr, jpeg_limit}, nullptr, nullptr);
}

conversion_result convert_container_to(const uint8_t* container, size_t size, const jpeg_drain& drain) {
    return convert(conversion_input{container, size, size, nullptr, SIZE_MAX}, &drain, nullptr);
}

conversion_result convert_skeleton_from(const uint8_t* skeleton, size_t size, size_t container_size,
                                        size_t jpeg_limit, const coefficient_feed& feed, bool& taken) {
    taken = false;
    return convert(conversion_input{skeleton, size, container_size, &feed, jpeg_limit}, nullptr, &taken);
}

const uint8_t* converted_jpeg() { return last_jpeg; }

uint8_t* take_converted_jpeg() {
    if (!last_jpeg) return nullptr;
    last_jpeg = nullptr;
    return take_jpeg_output();
}

void release_converted_jpeg() {
    release_jpeg_output();
    release_helper_outputs();
    last_jpeg = nullptr;
}
