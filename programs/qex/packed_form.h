// The one place where the qex command turns a container into the bytes of a
// packed file, and a packed file back into a container. A packed file is a
// compact file (compact/compact_file.h: the container made small, with the
// length and checksum of its JPEG file) or a plain container; every command
// (pack, unpack, verify, info, batch streams) goes through these calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compact/compact_file.h"
#include "embedded/embedded_file.h"
#include "embedded/jpeg_coding.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"

struct byte_span {
    const uint8_t* data;
    size_t size;
};

enum packed_form : int {
    form_plain_container,  // carries no checksum
    form_compact,          // states its JPEG file's length and XXH3-64
};

// What a packed file is: its form and, for a compact file, its facts.
struct packed_facts {
    packed_form form;
    compact_file_facts compact;  // of a file with embedded images: its outer file's
    // A compact file of version 3 (embedded/embedded_file.h): the whole
    // file's length and checksum, and its images.
    bool embedding;
    uint64_t jpeg_size;
    uint64_t jpeg_hash;
    std::vector<embedded_entry> images;
};

// What one of the command's threads packs and unpacks with, kept from file
// to file: the conversion context (rebuilds, pack's proof; its threads are
// set per file), the compact context on the same helper pool (the bands'
// models and rooms), the storage of the container pack makes, and the
// buffer a compact file's container is decoded into (a large one is faulted
// in once).
// The command's file-level scheduling (ordered_work) runs each file on one
// thread, which works with this thread's record.
struct thread_work {
    conversion_context conversion;
    compact_context compact;
    container_storage packed;
    container_buffer decoded;
};

// The calling thread's record, freed when the thread ends.
thread_work& this_thread_work();

// The records of the thread's work as packing with embedded images takes
// them.
packing_parts packing_parts_of(thread_work& work);

// The JPEG file of a compact file with embedded images (version 3), rebuilt
// whole into `storage` part by part, each part and the whole file checked
// against their checksums; `jpeg` points into storage. False with the reason.
bool jpeg_of_embedding_file(byte_span packed, int32_t threads, std::vector<uint8_t>& storage, byte_span& jpeg,
                            std::string& error);

// The JPEG file of a packed file of any form, checked as its form allows:
// a compact file with embedded images part by part into `storage`, another
// band by band where its header allows it, else through its container and
// the converter (`jpeg` then points into the thread's conversion context). A
// damaged container that still gives an image (cut inside its coefficient
// arrays) fails unless `salvage`, which gives that image with a warning; a
// compact file whose JPEG file does not have the length and checksum it
// states always fails. False with the reason.
bool jpeg_of_any_packed_file(byte_span packed, int32_t threads, bool salvage, std::vector<uint8_t>& storage,
                             byte_span& jpeg, std::string& error, std::string& warning);

// The form pack writes: --container asks for plain containers.
packed_form form_to_write(bool container_switch);

// The bytes of the packed file of `container`, which rebuilds `jpeg`, in the
// given form: `packed` points into the container itself or into `storage`.
// `threads` (>= 1) code the bands of a compact file, at `level`
// (compact/compact_level.h). False with the reason.
bool make_packed_file(byte_span container, byte_span jpeg, packed_form form, int32_t threads, int32_t level,
                      std::vector<uint8_t>& storage, byte_span& packed, std::string& error);

// The proof of a packed file made of `container`, which pack_and_prove has
// rebuilt into `jpeg` exactly: a plain container is that container; a
// compact file must decode, band by band, to exactly its bytes (the converter
// gives the same file for the same bytes) and state the JPEG file's length
// and checksum. False with the reason.
bool packed_file_gives(packed_form form, byte_span packed, byte_span container, byte_span jpeg, int32_t threads,
                       std::string& error);

// The container held by a packed file, and what the file is: `container`
// points into the file itself or, for a compact file, into the thread's
// decoded buffer (this_thread_work()), valid until the thread's next call. False with the
// reason when the bytes are no packed file qex reads (a JPEG file, another
// version, a damaged compact file, ...).
bool container_of_packed_file(byte_span packed, int32_t threads, byte_span& container, packed_facts& facts,
                              std::string& error);

// The JPEG file of a compact file rebuilt band by band, its container never
// made (jpeg_of_compact_file): rebuilt_by_bands with the file (in the
// thread's conversion context, valid until its next conversion) and the
// facts; rebuild_failed with the reason for a damaged or refused one (it is
// not decoded again); rebuild_needs_container for every other packed file,
// which the caller then takes through container_of_packed_file and
// convert_packed_container.
band_rebuild jpeg_of_packed_file_by_bands(byte_span packed, int32_t threads, byte_span& jpeg, packed_facts& facts,
                                          std::string& error);

// Converts the container of a packed file on the thread's conversion
// context: a compact file's JPEG file is held to the length it states.
conversion_result convert_packed_container(const packed_facts& facts, byte_span container);

// The sizes a packed file states before it is decoded, for planning memory:
// its container's and its JPEG file's. A plain container states none: its own
// size stands for both (a real JPEG file is smaller than its container). Both
// 0 for bytes that are no packed file qex reads.
void packed_file_sizes(byte_span packed, size_t& container_size, size_t& jpeg_size);

// Gives back the memory the calling thread keeps from one file to the next:
// the container decoded from a compact file, the container pack made, the
// JPEG file the converter wrote. For worker threads, so that one that goes
// idle holds no file's memory.
void release_thread_memory();

// Whether a JPEG file rebuilt from the container is the one the packed file
// states (always for a plain container, which states none). False with the
// reason.
bool rebuilt_jpeg_matches(const packed_facts& facts, byte_span jpeg, std::string& error);

// Whether the bytes are a packed file of a form qex reads (any version is
// told apart from a JPEG file by its first bytes).
bool looks_like_packed_file(byte_span bytes);

// A phrase for the form: "compact file (format version 1, XXH3-64 checksum)".
std::string describe_form(const packed_facts& facts);
