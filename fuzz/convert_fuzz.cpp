// Fuzz target: any bytes as one container, converted in memory. The
// converter must neither crash nor read or write out of bounds, nor write
// more than the output budget.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "converter/convert.h"
#include "output_budget.h"

namespace {

// The target's conversion context, kept from input to input as a program
// keeps its own.
conversion_context context{};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    conversion_result result = convert_container_from(context, data, size);
    if (result.jpeg_size > 0 && size_t(result.jpeg_size) > output_budget(size)) {
        std::fprintf(stderr, "convert_fuzz: %zu bytes gave %d bytes of JPEG (an output bomb)\n", size,
                     result.jpeg_size);
        std::abort();
    }
    return 0;
}
