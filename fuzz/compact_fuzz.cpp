// Fuzz target: any bytes as one compact file, decoded in memory, and the
// container it gives converted and checked against the length and checksum
// the file states; pack's band-by-band check of the file must accept that
// container. The rebuild band by band, without the container, must give no
// JPEG file but the one the container's way gives. The decoder must neither
// crash nor read or write out of bounds, nor take more than its bounded
// memory; the converter's output must stay within the budget of the
// container it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "compact/compact_file.h"
#include "converter/convert.h"
#include "output_budget.h"

namespace {

// The target's conversion and compact contexts, kept from input to input as
// a program keeps its own.
conversion_context context{};
compact_context compact{&context.pool, {}, {}, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    conversion_result fed;
    compact_file_facts fed_facts;
    status fed_outcome = status_success;
    const band_rebuild fed_way = jpeg_of_compact_file(context, compact, data, size, 1, fed, fed_facts, fed_outcome);
    const bool was_fed = fed_way == rebuilt_by_bands;
    if ((fed_way == rebuild_failed) != failed(fed_outcome) ||
        (fed_way == rebuild_failed && (!fed_outcome.message || !*fed_outcome.message))) {
        std::fprintf(stderr, "compact_fuzz: a band-by-band refusal without a failure and its message\n");
        std::abort();
    }
    const std::vector<uint8_t> fed_jpeg = was_fed ? std::vector<uint8_t>(fed.jpeg, fed.jpeg + fed.jpeg_size)
                                                  : std::vector<uint8_t>();
    std::vector<uint8_t> container;
    compact_file_facts facts;
    status outcome = container_of_compact_file(compact, data, size, 1, container, facts);
    if (failed(outcome)) {
        if (was_fed) {
            std::fprintf(stderr, "compact_fuzz: a file refused through its container gave a JPEG file band by band\n");
            std::abort();
        }
        if (!outcome.message || !*outcome.message) {
            std::fprintf(stderr, "compact_fuzz: a refusal without a reason\n");
            std::abort();
        }
        return 0;
    }
    if (container.size() != facts.container_size) {
        std::fprintf(stderr, "compact_fuzz: the container is not the size the file states\n");
        std::abort();
    }
    compact_file_facts checked;
    outcome = compact_file_gives(compact, data, size, 1, container.data(), container.size(), checked);
    if (failed(outcome)) {
        std::fprintf(stderr, "compact_fuzz: the check refuses the container the file decodes to: %s\n",
                     outcome.message);
        std::abort();
    }
    conversion_result result = convert_container_from(context, container.data(), container.size());
    if (result.jpeg_size > 0 && size_t(result.jpeg_size) > output_budget(container.size())) {
        std::fprintf(stderr, "compact_fuzz: a %zu-byte container gave %d bytes of JPEG (an output bomb)\n",
                     container.size(), result.jpeg_size);
        std::abort();
    }
    const bool matches =
        result.jpeg && compact_jpeg_matches(facts, result.jpeg, size_t(result.jpeg_size > 0 ? result.jpeg_size : 0));
    if (fed_way == rebuild_failed && matches && result.verdict.code == status_ok) {
        std::fprintf(stderr, "compact_fuzz: band by band refuses a file that its container rebuilds: %s\n",
                     fed_outcome.message);
        std::abort();
    }
    if (was_fed && (result.verdict.code != status_ok || fed_jpeg.size() != size_t(result.jpeg_size) ||
                    !std::equal(fed_jpeg.begin(), fed_jpeg.end(), result.jpeg))) {
        std::fprintf(stderr, "compact_fuzz: band by band and through the container give different JPEG files\n");
        std::abort();
    }
    return 0;
}
