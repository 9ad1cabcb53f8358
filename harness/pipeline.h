// The records of the batch pipeline: top_chain runs separator_decoder and
// inner_chain; inner_chain runs converter_stage and separator_encoder. The
// top_chain record holds every stage record and both middle buffers.
#pragma once
#include <cstdint>

#include "harness/coroutine.h"

struct separator_decoder_record {
    coroutine co;
    int32_t match_state;     // separator bytes held, or the held byte replayed next
    int32_t replay_left;     // symbols still to emit during a replay
    int32_t pending_symbol;  // the symbol that broke a match
};

struct separator_encoder_record {
    coroutine co;
    int32_t emit_state;
    uint32_t history;  // last four data bytes, oldest in the high byte
};

struct converter_stage_record {
    coroutine co;
    int32_t arg_count;  // set once by the driver; kept across segments
    char** arg_list;
};

struct inner_chain_record {
    coroutine co;
    converter_stage_record first;
    separator_encoder_record second;
    uint8_t middle_buffer[window_size];
};

struct top_chain_record {
    coroutine co;
    separator_decoder_record first;
    inner_chain_record second;
    uint8_t middle_buffer[window_size];
};

constexpr uint8_t segment_separator[4] = {0x99, 0x19, 0xD3, 0xFF};
constexpr uint8_t escape_byte = 0xFE;
constexpr int32_t end_of_segment = 256;

void separator_decoder(coroutine* self);
void separator_encoder(coroutine* self);
void converter_stage(coroutine* self);
void top_chain_entry(coroutine* self);
void inner_chain_entry(coroutine* self);

// The converter stage whose windows the stream-file shim reads and writes.
extern converter_stage_record* current_converter_stage;
