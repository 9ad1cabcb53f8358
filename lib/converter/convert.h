// The converter working in memory: one container gives one JPEG file. A
// conversion context owns everything a conversion uses: the state records
// (image, scan coding), the verdict, the output buffer, the scan encoder's
// memory and the helper threads; the buffers are kept from one conversion to
// the next. Contexts on different threads convert different containers at
// once; one context converts one container at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/helper_pool.h"
#include "base/status.h"
#include "image/coefficient_feed.h"
#include "image/image_state.h"
#include "image/jpeg_output.h"
#include "output/jpeg_writer.h"

struct conversion_context {
    image_state image;
    scan_coding coding;
    status_record verdict;
    jpeg_output output;
    jpeg_writer writer;
    helper_pool pool;
    // A batch stream's seed behaviour, set by the filter alone: the Huffman
    // tables of one conversion are kept for the next, so that a scan whose
    // header names a table its own container never defines is coded with
    // what that table last held (as the original filter did; a batch stream
    // of such containers must rebuild to the same bytes). Otherwise every
    // conversion starts with no table defined.
    bool keep_tables;
    // The memory one conversion may take (base/memory_limit.h); 0: the
    // process's limit.
    size_t memory_limit;
    const uint8_t* last_jpeg;  // the JPEG file of the last conversion, in `output`
};

// A context is a zeroed record (`conversion_context context{};`: one
// thread, no tables kept); this ends its helpers and frees its buffers. It
// may convert again afterwards.
void free_conversion_context(conversion_context& context);

// The threads the context's conversions use (the converting thread
// included), 1 to most_pool_threads; 0 gives one per core.
void set_conversion_threads(conversion_context& context, int32_t threads);
int32_t conversion_threads(const conversion_context& context);

// Starts every helper the context's conversions use, and no more after them
// (for a process that is then confined): a task that finds no helper runs on
// the converting thread.
void start_helper_threads(conversion_context& context);

// What one conversion gave. A failed conversion may still give a JPEG file
// made of what could be read (the container was cut off after the image
// geometry was set up: what it did not hold is 0).
struct conversion_result {
    const uint8_t* jpeg;  // the context's output buffer; valid until its next conversion
    int32_t jpeg_size;
    // ok: converted; warning: converted, with the converter's message;
    // otherwise failed. The message lies in the context (valid until its
    // next conversion), "" when none.
    status verdict;
};

// Converts the `size` bytes of one container (its two signature bytes
// included), read where they lie: they must stay in place until the call
// returns. A container larger than largest_input_for(context.memory_limit)
// fails without being read.
conversion_result convert_container_from(conversion_context& context, const uint8_t* container, size_t size);

// The same with the JPEG file held to at most `jpeg_limit` bytes (a compact
// file states its JPEG file's length, so more is damage): a conversion that
// would write more fails, and the output buffer starts at that size.
conversion_result convert_container_within(conversion_context& context, const uint8_t* container, size_t size,
                                           size_t jpeg_limit);

// The same, handing the JPEG file to `drain` piece by piece as it is
// written, a window of at most a MiB held at a time (the result's jpeg is
// then null): for a caller that only streams or compares it. A conversion
// that fails may have handed over a part of a file.
conversion_result convert_container_to(conversion_context& context, const uint8_t* container, size_t size,
                                       const jpeg_drain& drain);

// The same for the skeleton of a container of `container_size` bytes (the
// container with its coefficient arrays cut out), its coefficients taken
// from `feed` band by band as the scan is coded. `taken` is false, and
// nothing else done, when the skeleton is not a complete container's or its
// header does not fit a feed (feed_fits_image): the caller then makes the
// container and converts that. The JPEG file is held to `jpeg_limit` bytes as
// by convert_container_within.
conversion_result convert_skeleton_from(conversion_context& context, const uint8_t* skeleton, size_t size,
                                        size_t container_size, size_t jpeg_limit, const coefficient_feed& feed,
                                        bool& taken);

// A failed conversion that read nothing, with the given message (a caller's
// reason to refuse an input before conversion, e.g. an oversized segment).
conversion_result refuse_conversion(conversion_context& context, status_code code, const char* message);

// The JPEG file of the context's last conversion (the first jpeg_size bytes).
const uint8_t* converted_jpeg(const conversion_context& context);

// The buffer that holds that file, handed to the caller (who frees it with
// std::free) so that the file outlives the context's next conversion without
// a copy; null when there is none. The next conversion makes a fresh buffer.
uint8_t* take_converted_jpeg(conversion_context& context);

// Gives back the context's output buffer and its helpers' buffers, which are
// otherwise kept for the next conversion (a context that goes idle holds no
// JPEG file).
void release_converted_jpeg(conversion_context& context);
