#include "converter/convert.h"

#include <cstring>

#include "converter/byte_writer.h"
#include "converter/container_input.h"
#include "converter/image_state.h"
#include "encoder/scan_encoder.h"
#include "output/jpeg_writer.h"

// Static, zero-initialised storage: the pages cost nothing until touched.
uint8_t container_buffer[converter_buffer_size];
uint8_t jpeg_buffer[converter_buffer_size];

conversion_result convert_container(int32_t container_size) {
    // The state of the last image stays until the reset below, but its
    // verdict belongs to it alone.
    image.error_level = 0;
    image.error_message[0] = 0;
    if (container_size < 0) container_size = 0;
    if (container_size > converter_buffer_size) container_size = converter_buffer_size;

    // The JPEG file goes straight into jpeg_buffer; the writer never grows it.
    byte_writer* output = byte_writer_create_over(jpeg_buffer, converter_buffer_size);
    image.output = output;

    reset_image_state();

    // The phases after the reader need the header and every coefficient
    // array; once those exist a failing reader still gives the JPEG made of
    // what was read. The writer needs complete scan data. The two signature
    // bytes are not examined.
    if (!output) {
        set_conversion_error("out of memory error");
    } else if (read_container(container_buffer, size_t(container_size)) || image.arrays_ready) {
        if (encode_scans()) write_jpeg();
    }

    int32_t size = output ? output->length : 0;
    image.output = nullptr;
    byte_writer_destroy(output);
    return conversion_result{size, image.error_level, image.error_message};
}

conversion_result convert_container_from(const uint8_t* container, size_t size) {
    if (size > size_t(converter_buffer_size)) {
        image.error_level = 0;
        set_conversion_error("the container is larger than the %d bytes the converter reads", converter_buffer_size);
        return conversion_result{0, image.error_level, image.error_message};
    }
    std::memcpy(container_buffer, container, size);
    return convert_container(int32_t(size));
}
