#include "converter/convert.h"

#include <cstdint>

#include "base/memory_limit.h"
#include "image/container_input.h"
#include "image/work_bound.h"

namespace {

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

conversion_result result_of(const conversion_context& context, size_t length) {
    return conversion_result{context.last_jpeg, int32_t(length), status_of(context.verdict)};
}

// Everything of the last image is cleared, its tables too unless the
// context keeps them.
void start_conversion(conversion_context& context) {
    clear_status(context.verdict);
    reset_image_state(context.image);
    reset_scan_coding(context.coding, context.keep_tables);
    context.last_jpeg = nullptr;
}

conversion_result convert(conversion_context& context, const conversion_input& input, const jpeg_drain* drain,
                          bool* taken) {
    const size_t size = input.container_size;
    start_conversion(context);
    // A feed's bands are decoded on the pool's helpers while the scan is
    // coded: the conversion then codes on the calling thread alone.
    context.writer.encoder.pool = input.feed ? nullptr : &context.pool;
    image_state& image = context.image;
    status_record& verdict = context.verdict;
    const size_t largest = largest_input_for(context.memory_limit);
    if (size > largest) {
        fail(verdict, status_too_large, "the container is larger than the %zu bytes a conversion may take in",
             largest);
        return result_of(context, 0);
    }

    // The phases after the reader need the header and the image geometry;
    // once those exist a failing reader still gives the JPEG made of what
    // was read. The two signature bytes are not examined.
    size_t length = 0;
    bool read = input.feed ? read_skeleton(image, verdict, input.data, input.size)
                           : read_container(image, verdict, input.data, input.size);
    if (input.feed) {
        // The feed is taken only by a complete image whose header fits it;
        // any other is left, untouched, to the container's path.
        *taken = read && feed_fits_image(image);
        if (!*taken) return conversion_result{nullptr, 0, status_success};
        image.feed = input.feed;
    }
    if (read || image.arrays_ready) {
        if (check_work_bound(image, verdict)) {
            size_t limit = output_bound(size);
            if (limit > largest) limit = largest;
            const bool stated = input.jpeg_limit < limit;
            if (stated) limit = input.jpeg_limit;
            // A file cut short is written whole and then cut, so its output
            // keeps every byte until the end and is drained at once.
            const jpeg_drain* window_drain = image.has_cut ? nullptr : drain;
            const size_t expected = window_drain ? drain_window
                                    : stated     ? limit + output_least_capacity
                                                 : expected_jpeg_size(size);
            jpeg_output& output = context.output;
            start_jpeg_output_of(output, expected, limit, window_drain);
            if (write_jpeg(context.writer, image, context.coding, output, verdict)) {
                drain_jpeg_output(output);
                length = output_length(output);
                if (drain && !window_drain && length) drain->take(drain->context, output.data, length);
            }
            if (!drain) context.last_jpeg = output.data;
        }
    }
    image.feed = nullptr;
    return result_of(context, length);
}

}  // namespace

void free_conversion_context(conversion_context& context) {
    free_jpeg_writer(context.writer);
    free_helper_pool(context.pool);
    release_jpeg_output_of(context.output);
    context.last_jpeg = nullptr;
}

void set_conversion_threads(conversion_context& context, int32_t threads) { set_pool_threads(context.pool, threads); }

int32_t conversion_threads(const conversion_context& context) { return pool_threads(context.pool); }

void start_helper_threads(conversion_context& context) { start_pool_threads(context.pool); }

conversion_result convert_container_from(conversion_context& context, const uint8_t* container, size_t size) {
    return convert(context, conversion_input{container, size, size, nullptr, SIZE_MAX}, nullptr, nullptr);
}

conversion_result convert_container_within(conversion_context& context, const uint8_t* container, size_t size,
                                           size_t jpeg_limit) {
    return convert(context, conversion_input{container, size, size, nullptr, jpeg_limit}, nullptr, nullptr);
}

conversion_result convert_container_to(conversion_context& context, const uint8_t* container, size_t size,
                                       const jpeg_drain& drain) {
    return convert(context, conversion_input{container, size, size, nullptr, SIZE_MAX}, &drain, nullptr);
}

conversion_result convert_skeleton_from(conversion_context& context, const uint8_t* skeleton, size_t size,
                                        size_t container_size, size_t jpeg_limit, const coefficient_feed& feed,
                                        bool& taken) {
    taken = false;
    return convert(context, conversion_input{skeleton, size, container_size, &feed, jpeg_limit}, nullptr, &taken);
}

conversion_result refuse_conversion(conversion_context& context, status_code code, const char* message) {
    start_conversion(context);
    fail(context.verdict, code, "%s", message);
    return result_of(context, 0);
}

const uint8_t* converted_jpeg(const conversion_context& context) { return context.last_jpeg; }

uint8_t* take_converted_jpeg(conversion_context& context) {
    if (!context.last_jpeg) return nullptr;
    context.last_jpeg = nullptr;
    return take_jpeg_output(context.output);
}

void release_converted_jpeg(conversion_context& context) {
    release_jpeg_output_of(context.output);
    release_helper_outputs(context.writer.encoder);
    context.last_jpeg = nullptr;
}
