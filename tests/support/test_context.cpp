#include "test_context.h"

namespace {

struct test_records {
    conversion_context conversion{};
    compact_context compact{};
    container_storage storage{};
    test_records() { compact.pool = &conversion.pool; }
    ~test_records() {
        free_compact_context(compact);
        free_conversion_context(conversion);
        release_container_storage(storage);
    }
};

thread_local test_records records;

}  // namespace

conversion_context& test_conversion() { return records.conversion; }

compact_context& test_compact() { return records.compact; }

container_storage& test_packing_storage() { return records.storage; }

image_state& image = test_conversion().image;
scan_coding& coding = test_conversion().coding;
status_record& verdict = test_conversion().verdict;

int32_t error_level() { return verdict.code == status_ok ? 0 : verdict.code == status_warning ? 1 : 2; }

void reset_records() {
    clear_status(verdict);
    reset_image_state(image);
    reset_scan_coding(coding, false);
}

jpeg_output& start_test_output(size_t expected, size_t limit, const jpeg_drain* drain) {
    start_jpeg_output_of(test_conversion().output, expected, limit, drain);
    return test_conversion().output;
}

bool write_test_jpeg(jpeg_output& output) {
    conversion_context& context = test_conversion();
    context.writer.encoder.pool = &context.pool;
    return write_jpeg(context.writer, image, coding, output, verdict);
}
