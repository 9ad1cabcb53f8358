/*
 * Keeps the state behind a context: default settings, the hand-over of settings at the start of a
 * call, failure words and the release of memory. enter_context copies the settings into the
 * conversion and compact records, so a changed setting reaches them only at the next entry. The
 * fail functions store the words in the context and give back the status, so a caller can record
 * and return in one statement.
 */
#include "api/api_context.h"

#include "base/helper_pool.h"
#include "base/memory_limit.h"
#include "compact/compact_level.h"
#include "stream/stream_settings.h"

api_settings default_settings() {
    const int32_t cores = available_cores();
    api_settings settings{};
    settings.threads = cores < most_pool_threads ? cores : most_pool_threads;
    settings.memory_limit = default_memory_limit();
    settings.level = compact_level_default;
    settings.form = QEX_FORM_COMPACT;
    settings.stream_memory = default_stream_memory;
    return settings;
}

int32_t band_threads(const qex_context& context) {
    // Only the band count drops to 1 here; enter_context still passes settings.threads to the
    // conversion.
    return context.settings.no_new_threads ? 1 : context.settings.threads;
}

void enter_context(qex_context& context) {
    context.error.clear();
    context.warning.clear();
    set_conversion_threads(context.engine.conversion, context.settings.threads);
    // A borrowed pointer: the pool belongs to the conversion record.
    context.engine.compact.pool = &context.engine.conversion.pool;
    context.engine.conversion.keep_tables = context.settings.carry_tables;
    context.engine.conversion.memory_limit = context.settings.memory_limit;
    context.engine.compact.memory_limit = context.settings.memory_limit;
}

int fail(qex_context& context, int status, std::string words) {
    context.error = std::move(words);
    return status;
}

int fail_compact(qex_context& context, const status& outcome) {
    switch (outcome.code) {
        case status_too_large: return fail(context, QEX_ERROR_TOO_LARGE, outcome.message);
        case status_out_of_memory: return fail(context, QEX_ERROR_OUT_OF_MEMORY, outcome.message);
        default: return fail(context, QEX_ERROR_DAMAGED, outcome.message);
    }
}

void release_context_memory(qex_context& context) {
    release_buffer(context.container);
    // Swapping with an empty temporary gives up the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(context.packed);
    std::vector<uint8_t>().swap(context.rebuilt);
    context.inspection = api_inspection{};
    release_converted_jpeg(context.engine.conversion);
    release_container_storage(context.engine.proof);
    release_compact_memory(context.engine.compact);
}

void free_engine(qex_context& context) {
    release_context_memory(context);
    // The compact record goes first because it points at the pool inside the conversion record.
    free_compact_context(context.engine.compact);
    free_conversion_context(context.engine.conversion);
}
