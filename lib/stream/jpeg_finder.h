// Finding JPEG files among any bytes: a start-of-image marker followed by a
// marker (FF D8 FF), walked with the packer's own reading of a file's
// structure (packer/jpeg_structure.h) to its end-of-image marker. A JPEG file
// found this way is what the packer would read if the bytes from its start
// to its end were a file of their own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packer/jpeg_structure.h"

// The first start-of-image marker from `from` to before `reach` that is
// followed by a marker that may begin a segment (after fill bytes 0xFF, if
// any); `reach` when there is none. A start whose next marker lies beyond
// `size` is returned (more bytes decide it); one in the last two bytes is not
// seen.
size_t next_jpeg_start(const uint8_t* data, size_t size, size_t from, size_t reach);

enum jpeg_look : int32_t {
    look_found,    // a JPEG file from the start to `end`
    look_none,     // no JPEG file starts there
    look_more,     // the bytes there may be a JPEG file that ends beyond them
};

// What the look at one candidate found and cost.
struct jpeg_extent {
    size_t end;     // after its end-of-image marker, when found
    size_t walked;  // bytes the walk went over (its cost)
};

// Looks at the candidate at data[0]: the bytes up to `size` (at most
// `largest` of them are looked at), more of which may follow when
// `more_coming`. A file is found only with a frame, at least one scan and
// few bytes outside its segments and scans (bytes between segments are what
// an unrelated FF D8 FF among other data mostly gives). `scratch` is reused
// from call to call.
jpeg_look look_for_jpeg(const uint8_t* data, size_t size, size_t largest, bool more_coming, jpeg_structure& scratch,
                        jpeg_extent& extent);
