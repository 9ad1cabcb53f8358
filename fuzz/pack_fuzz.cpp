// Fuzz target: any bytes as a JPEG file, packed and proven. The packer must
// neither crash nor accept a file whose container does not rebuild it, nor
// make a container larger than its own rule allows (largest_container_of).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter/convert.h"
#include "packer/jpeg_packer.h"
#include "packer/rebuild_proof.h"

namespace {

// The target's conversion context and container storage, kept from input to input as a program
// keeps its own.
conversion_context context{};
container_storage storage{};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t container_size = 0;
    pack_report report{};
    bool packed = pack_and_prove(context, storage, data, size, container_size, report);
    if (packed && container_size > largest_container_of(size)) {
        std::fprintf(stderr, "pack_fuzz: %zu bytes gave a container of %zu bytes (an output bomb)\n", size,
                     container_size);
        std::abort();
    }
    if (packed) {
        // The proof has compared the rebuild with the input; check it here
        // once more without the packer.
        int64_t rebuilt = rebuild_container(context, storage.data, container_size, report);
        if (rebuilt != int64_t(size) || std::memcmp(converted_jpeg(context), data, size) != 0) std::abort();
    }
    return 0;
}
