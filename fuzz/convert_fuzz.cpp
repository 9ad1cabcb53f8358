// Fuzz target: any bytes as one container, converted in memory. The
// converter must neither crash nor read or write out of bounds, nor write
// more than the output budget.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter/convert.h"
#include "output_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(converter_buffer_size)) return 0;
    std::memcpy(container_buffer, data, size);
    int32_t written = convert_container(int32_t(size));
    if (written > 0 && size_t(written) > output_budget(size)) {
        std::fprintf(stderr, "convert_fuzz: %zu bytes gave %d bytes of JPEG (an output bomb)\n", size, written);
        std::abort();
    }
    return 0;
}
