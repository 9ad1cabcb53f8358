// The proof that a container gives back its JPEG file: the file is packed
// into the thread's container storage, rebuilt in memory by the converter
// (the same one that unqex runs) and compared byte for byte as the rebuild is
// written, without keeping the rebuilt file. A file whose rebuild differs is
// refused, with the reason when the packer saw one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/pack_report.h"

// On success the container is the first container_size bytes of
// proven_container(). On failure the report says why.
bool pack_and_prove(const uint8_t* jpeg, size_t size, size_t& container_size, pack_report& report);

// The container of the thread's last successful pack_and_prove; valid until
// its next call.
const uint8_t* proven_container();

// Rebuilds a container; returns the size of the JPEG file (at
// converted_jpeg()), or -1 with the converter's message in report.
int64_t rebuild_container(const uint8_t* container, size_t container_size, pack_report& report);
