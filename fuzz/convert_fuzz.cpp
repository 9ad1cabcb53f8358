// Fuzz target: any bytes as one container, converted in memory. The
// converter must neither crash nor read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(converter_buffer_size)) return 0;
    std::memcpy(container_buffer, data, size);
    convert_container(int32_t(size));
    return 0;
}
