// Fuzz target: any bytes as one container, converted in memory. The
// converter must neither crash nor read or write out of bounds.
#include <cstddef>
#include <cstdint>

#include "converter/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convert_container_from(data, size);
    return 0;
}
