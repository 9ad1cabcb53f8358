// The converter stage and the stream-file shim through which the converter
// reads its segment (window 0) and writes its result (window 1).
#include <cstring>

#include "unqex/pipeline.h"
#include "unqex/shim.h"

// The shim functions get no stage argument and find their windows through this pointer, which
// converter_stage sets when it starts, not when it is resumed.
converter_stage_record* current_converter_stage = nullptr;

namespace {
// Any non-null value will do: the other three functions ignore the handle.
std::FILE* const shim_handle = reinterpret_cast<std::FILE*>(&current_converter_stage);
}  // namespace

void converter_stage(coroutine* self) {
    // Valid only while `co` is the first member of the record.
    current_converter_stage = reinterpret_cast<converter_stage_record*>(self);
    run_converter(current_converter_stage->arg_count, current_converter_stage->arg_list);
    coroutine_yield(self, coroutine_finished);
}

extern "C" {

std::FILE* fopen1(const char*, const char*) { return shim_handle; }

// Yields until the request is filled or the input ends. Only whole items count: with size 4, count
// 3 and 10 bytes left, all 10 are copied but 2 is returned.
uint32_t fread1(void* destination, uint32_t size, uint32_t count, std::FILE*) {
    coroutine* stage = &current_converter_stage->co;
    if (stage->input_ended || size == 0) return 0;
    stream_window& in = stage->windows[0];
    uint32_t total = size * count;
    uint32_t got = 0;
    while (got < total) {
        if (window_empty(in)) wait_on_window(&in);
        uint32_t available = static_cast<uint32_t>(in.end - in.cursor);
        uint32_t n = available < total - got ? available : total - got;
        if (n > 0) {
            std::memcpy(static_cast<uint8_t*>(destination) + got, in.cursor, n);
            in.cursor += n;
            got += n;
        }
        // At the end of input the wait can return with the window still empty; n is then 0 and
        // this ends the loop.
        if (stage->input_ended) break;
    }
    return got / size;
}

uint32_t fwrite1(const void* source, uint32_t size, uint32_t count, std::FILE*) {
    if (size == 0) return 0;
    coroutine* stage = &current_converter_stage->co;
    stream_window& out = stage->windows[1];
    uint32_t total = size * count;
    uint32_t put = 0;
    while (put < total) {
        // Tested only while bytes remain, so a write that exactly fills the window returns without
        // yielding.
        if (window_empty(out)) wait_on_window(&out);
        uint32_t room = static_cast<uint32_t>(out.end - out.cursor);
        uint32_t n = room < total - put ? room : total - put;
        std::memcpy(out.cursor, static_cast<const uint8_t*>(source) + put, n);
        out.cursor += n;
        put += n;
    }
    return put / size;
}

// Flushes nothing: the last bytes written stay in window 1.
int32_t fclose1(std::FILE*) { return 0; }

}  // extern "C"
