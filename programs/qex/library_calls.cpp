#include "qex/library_calls.h"

#include <memory>

#include "converter/memory_limit.h"

namespace {

struct context_deleter {
    void operator()(qex_context* context) const { qex_free_context(context); }
};

// Freed when its thread ends.
thread_local std::unique_ptr<qex_context, context_deleter> worker_context;

}  // namespace

qex_context* thread_context(const command_options& options, int32_t threads) {
    if (!worker_context) worker_context.reset(qex_create_context());
    qex_context* context = worker_context.get();
    if (!context) return nullptr;
    qex_set_parameter(context, QEX_PARAM_THREADS, threads);
    qex_set_parameter(context, QEX_PARAM_MEMORY_LIMIT, int64_t(memory_limit()));
    qex_set_parameter(context, QEX_PARAM_LEVEL, options.level);
    qex_set_parameter(context, QEX_PARAM_FORM, options.container ? QEX_FORM_CONTAINER : QEX_FORM_COMPACT);
    qex_set_parameter(context, QEX_PARAM_SALVAGE, options.salvage);
    return context;
}

void release_thread_memory() { qex_trim_context(worker_context.get()); }

int append_bytes(void* user, const void* bytes, size_t count) {
    std::vector<uint8_t>& into = *static_cast<std::vector<uint8_t>*>(user);
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    into.insert(into.end(), from, from + count);
    return 0;
}

bool looks_like_packed_file(byte_span bytes) { return qex_is_packed(bytes.data, bytes.size) != 0; }

std::string describe_form(const qex_info& info) {
    if (info.kind == QEX_KIND_CONTAINER) {
        return "plain container (format version " + std::to_string(info.format_version) + ", no checksum)";
    }
    if (info.level == 0) {
        return "compact file (format version " + std::to_string(info.format_version) + ", XXH3-64 checksum)";
    }
    return "compact file (format version " + std::to_string(info.format_version) + ", level " +
           std::to_string(info.level) + ", " + info.model_name + " model, XXH3-64 checksum)";
}

std::string recorded_note(const qex_info& info) {
    if (info.recorded_count == 0) return "";
    std::string note = "; recorded: ";
    for (size_t i = 0; i < info.recorded_count; ++i) {
        if (i) note += "; ";
        note += info.recorded[i];
    }
    if (info.why[0]) {
        note += "; why: ";
        note += info.why;
    }
    return note;
}
