#include "api/api_context.h"

#include <algorithm>
#include <thread>

#include "compact/compact_level.h"
#include "converter/helper_threads.h"
#include "converter/image_state.h"
#include "converter/memory_limit.h"

namespace {

// The context whose conversion last ran on this thread: Huffman tables are
// carried over only from the same context's. (The converter's image, which
// holds the tables, is the thread's until it becomes the context's.)
thread_local const qex_context* last_context = nullptr;

int32_t default_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int32_t(std::min<unsigned>(cores, most_conversion_threads));
}

}  // namespace

api_settings default_settings() {
    return api_settings{default_threads(), default_memory_limit(), compact_level_default, QEX_FORM_COMPACT, false, false,
                        false};
}

int32_t band_threads(const qex_context& context) {
    return context.settings.no_new_threads ? 1 : context.settings.threads;
}

void enter_context(qex_context& context) {
    context.error.clear();
    context.warning.clear();
    set_conversion_threads(context.settings.threads);
    set_thread_memory_limit(context.settings.memory_limit);
    if (!context.settings.carry_tables || last_context != &context) forget_huffman_tables();
    last_context = &context;
}

int fail(qex_context& context, int status, std::string words) {
    context.error = std::move(words);
    return status;
}

void leave_context(const qex_context& context) {
    if (last_context == &context) last_context = nullptr;
}
