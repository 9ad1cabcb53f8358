// The proof that a container gives back its JPEG file: the file is packed
// into the caller's container storage, rebuilt in memory by the converter
// (the same one that unqex runs) and compared byte for byte as the rebuild is
// written, without keeping the rebuilt file. Where they part, the scan there
// is kept as raw bytes and the file packed again (a file cut short keeps its
// own bytes from there instead); a file that still does not come back, or
// that the packer cannot read as a frame with its scans, is kept whole. Only
// a file that is no JPEG file at all (no start-of-image marker) or too large
// for a conversion is refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packer/jpeg_packer.h"
#include "container/pack_report.h"
#include "converter/convert.h"

// Packs and proves with the given conversion context. On success the
// container is the first container_size bytes of storage.data (kept until
// the storage is used again), report.problem is problem_none and
// report.message says why data were kept as raw bytes ("" when none were).
// On failure the report says why.
bool pack_and_prove(conversion_context& conversion, container_storage& storage, const uint8_t* jpeg, size_t size,
                    size_t& container_size, pack_report& report);

// The most bytes the container that pack_and_prove makes of the file can
// take, from the file's structure alone (frame geometry, scans, bytes after
// the image; the file's own size on top for scans kept raw), before any scan
// is decoded: for planning the memory of several files packed at once. A file
// whose structure cannot be read is kept whole.
size_t container_size_estimate(const uint8_t* jpeg, size_t size);

// Rebuilds a container; returns the size of the JPEG file (at
// converted_jpeg(conversion)), or -1 with the converter's message in report.
int64_t rebuild_container(conversion_context& conversion, const uint8_t* container, size_t container_size,
                          pack_report& report);
