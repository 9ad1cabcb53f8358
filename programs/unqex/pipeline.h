// The records of the batch pipeline: top_chain runs separator_decoder and
// inner_chain; inner_chain runs converter_stage and separator_encoder. The
// top_chain record holds every stage record and both middle buffers.
#pragma once
#include <cstdint>

#include "unqex/coroutine.h"

struct converter_stage_record {
    coroutine co;
    int32_t arg_count;  // set once by the driver; kept across segments
    char** arg_list;
};

// The separator stages keep their state in locals: their record is the
// coroutine alone.
struct inner_chain_record {
    coroutine co;
    converter_stage_record first;
    coroutine second;  // separator_encoder
    uint8_t middle_buffer[window_size];
};

struct top_chain_record {
    coroutine co;
    coroutine first;  // separator_decoder
    inner_chain_record second;
    uint8_t middle_buffer[window_size];
};

void separator_decoder(coroutine* self);
void separator_encoder(coroutine* self);
void converter_stage(coroutine* self);
void top_chain_entry(coroutine* self);
void inner_chain_entry(coroutine* self);

// The converter stage whose windows the stream-file shim reads and writes.
extern converter_stage_record* current_converter_stage;
