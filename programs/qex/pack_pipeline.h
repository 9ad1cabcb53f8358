// The pack pipeline that pack, verify, info and list share: a JPEG file is
// packed into a container and proven (rebuilt and compared), the container
// made into a packed file of the form asked for, and a compact file proven
// again (decoded band by band to the same container); and the facts a
// person is told about the result: the whole file kept, a file cut short,
// the packer's reason, a file kept whole only for the memory limit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qex/packed_form.h"
#include "container/container_view.h"

// What a conversion tells about a file beyond its bytes: for pack, whether
// the container keeps the whole file or a file cut short, and why.
struct conversion_notes {
    bool stored_whole;
    bool cut_short;
    bool memory_bound;     // kept whole because its container would not fit the memory limit
    size_t memory_needed;  // then: a limit that takes it
    std::string why;       // the packer's reason for what it kept whole or as raw bytes ("": none)
};

// Packs `jpeg` into a packed file of `form` at `level`, on `threads`
// threads: `packed` points into `storage` or into the thread's proven
// container (this_thread_work().packed, valid until the thread's next pack), and
// `container_size` is that container's. False with the reason (an input
// that is already a packed file is refused too).
bool pack_jpeg_file(byte_span jpeg, packed_form form, int32_t threads, int32_t level, std::vector<uint8_t>& storage,
                    byte_span& packed, size_t& container_size, conversion_notes& notes, std::string& error);

// The most memory pack_jpeg_file of `jpeg` holds: the JPEG file, its
// container in the thread's proof storage, the JPEG file the proof rebuilds
// (the helpers' parts of it besides), and the packed file: a copy of the
// container, or a compact file, its bands' streams and the room its check
// decodes a band into.
size_t pack_jpeg_memory(byte_span jpeg, packed_form form);

// The notes of a container read into `view`, from the packer's report.
void notes_of_container(const container_view& view, byte_span jpeg, const pack_report& report,
                        conversion_notes& notes);

// What a container keeps beyond the plain layout, in one or two words each
// for a table: "whole file", "cut short", "raw scans 2,3", "gaps",
// "end-of-band rule"; "" for a plain container.
std::string recorded_in_short(const container_view& view);
