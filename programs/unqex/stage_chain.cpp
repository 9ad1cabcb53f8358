// A chain runs two child stages as one: the first child's output, gathered
// in the chain's middle buffer (or lent as a view of the first child's own
// input), is the second child's input. Windows are passed on as views; the
// chain copies nothing. One run is one segment.
#include "unqex/pipeline.h"

namespace {

void give_empty_input(coroutine* child) {
    child->input_ended = 1;
    set_window(child->windows[0], nullptr, nullptr);
}

[[noreturn]] void run_stage_chain(coroutine* p, coroutine* a, void (*a_entry)(coroutine*), coroutine* b,
                                  void (*b_entry)(coroutine*), uint8_t* middle) {
    stream_window& p_in = p->windows[0];
    stream_window& p_out = p->windows[1];
    stream_window& a_in = a->windows[0];
    stream_window& a_out = a->windows[1];
    stream_window& b_in = b->windows[0];
    stream_window& b_out = b->windows[1];

    coroutine_init(a, a_entry);
    coroutine_init(b, b_entry);
    set_window(a_out, middle, middle + window_size);
    set_window(b_out, p_out.cursor, p_out.end);

    // B runs until it first waits for input, so it is waiting when bytes arrive.
    coroutine_resume(b);

    for (;;) {
        int32_t a_status = coroutine_resume(a);
        if (a_status == coroutine_needs_input) {
            if (window_empty(p_in)) {
                coroutine_yield(p, coroutine_needs_input);
                if (window_empty(p_in)) {
                    give_empty_input(a);
                    continue;
                }
            }
            set_window(a_in, p_in.cursor, p_in.end);
            p_in.cursor = p_in.end;
            continue;
        }
        // The bytes after the point where A stopped stay for the next run.
        if (a_status == coroutine_finished && !a->input_ended) p_in.cursor = a_in.cursor;

        if (a_out.cursor != a_out.begin) {
            set_window(b_in, a_out.begin, a_out.cursor);
        } else {
            give_empty_input(b);
        }
        for (;;) {
            int32_t b_status = coroutine_resume(b);
            if (b_status == coroutine_needs_output) {
                p_out.cursor = p_out.end = b_out.cursor;
                coroutine_yield(p, coroutine_needs_output);
                set_window(b_out, p_out.cursor, p_out.end);
                continue;
            }
            if (b_status == coroutine_needs_input) {
                if (a_status != coroutine_finished) {
                    // B has taken all of M: A may fill it again.
                    set_window(a_out, middle, middle + window_size);
                    break;
                }
                give_empty_input(b);
                continue;
            }
            p_out.begin = b_out.begin;
            p_out.cursor = p_out.end = b_out.cursor;
            coroutine_yield(p, coroutine_finished);
        }
    }
}

}  // namespace

void top_chain_entry(coroutine* self) {
    auto* chain = reinterpret_cast<top_chain_record*>(self);
    run_stage_chain(self, &chain->first, separator_decoder, &chain->second.co, inner_chain_entry,
                    chain->middle_buffer);
}

void inner_chain_entry(coroutine* self) {
    auto* chain = reinterpret_cast<inner_chain_record*>(self);
    run_stage_chain(self, &chain->first.co, converter_stage, &chain->second, separator_encoder,
                    chain->middle_buffer);
}
