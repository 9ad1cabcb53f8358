/*
 * Writes a container as a compact file and reads one back. Writing cuts the coefficient arrays out
 * of the container, packs what remains (the skeleton) and codes the arrays as bands of MCU rows.
 * Reading goes in stages that rely on each other: read_layout checks the header, read_places the
 * arrays' positions, then the skeleton is unpacked and read_frame_and_bands compares its frame
 * with those positions. After that the bands are decoded into a container, checked against one, or
 * fed to the converter, which makes the JPEG without a whole container.
 */
#include "compact/compact_file.h"

#include <cstring>
#include <new>
#include <xxhash.h>

#include "compact/band_feed.h"
#include "compact/compact_level.h"
#include "compact/container_input.h"
#include "compact/image_codec.h"
#include "compact/skeleton_coding.h"
#include "container/container_format.h"
#include "converter/convert.h"
#include "base/memory_limit.h"

// Stops the build if a new container version or magic makes the two bytes equal.
static_assert(compact_magic[2] != container_version, "a compact file must never read as a container");

namespace {

// Two little-endian 32-bit numbers: the array's offset in the skeleton and its length.
constexpr size_t component_entry_size = 8;
// Two little-endian 32-bit numbers: the band's MCU rows and its coded length.
constexpr size_t band_entry_size = 8;


// Where the parts of a compact file lie, from read_layout.
struct compact_layout {
    compact_file_facts facts;
    const uint8_t* components;  // component_count entries
    const uint8_t* skeleton;    // the coded skeleton (skeleton_coding.h)
    const uint8_t* bands;       // band_count entries
    const uint8_t* coded;       // the bands' bytes, to the end
};

// memcpy that takes an empty copy from or to no buffer at all.
void copy_bytes(uint8_t* to, const uint8_t* from, size_t size) {
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) std::memcpy(to, from, size);
}

// memcmp that takes an empty comparison with no buffer at all.
bool same_bytes(const uint8_t* a, const uint8_t* b, size_t size) { return size == 0 || std::memcmp(a, b, size) == 0; }

// Returns false so that a check can set the outcome and leave in one statement.
bool fail(status& outcome, status_code code, const char* text) {
    outcome = failure(code, text);
    return false;
}

// The container's and the skeleton's readers say in a sentence why they
// fail; what they meet is damage.
bool damaged(status& outcome, const char* why) { return fail(outcome, status_damaged, why); }

// A band decoder's outcome as a status: a band larger than the format
// allows is damage, as is every other refusal but the lack of memory.
status status_of_bands(compact_status bands) {
    switch (bands) {
        case compact_ok: return status_success;
        case compact_no_memory: return failure(status_out_of_memory, compact_status_text(bands));
        default: return failure(status_damaged, compact_status_text(bands));
    }
}

bool read_layout(const uint8_t* data, size_t size, size_t largest, compact_layout& layout, status& outcome) {
    // Cleared first and filled field by field, so after a failure the facts hold what was read up
    // to then and zeros beyond. Callers pass them on in that state.
    layout = compact_layout{};
    compact_file_facts& f = layout.facts;
    if (!has_compact_magic(data, size)) return fail(outcome, status_damaged, "not a compact file (no compact magic)");
    // The version is byte 4, just after the magic, so it needs a fifth byte.
    if (size < 5) return fail(outcome, status_damaged, "the compact file is cut short inside its header");
    f.version = data[4];
    if (!compact_version_known(f.version)) {
        return fail(outcome, status_unsupported, "a compact file of a format version this qex does not read");
    }
    // The version decides how long the header must be, and this length has to be checked before
    // the fields from byte 5 on are read. Bytes from 40 on are read for version 2 and later.
    const size_t fixed_size = f.version == 1 ? compact_first_header_size : compact_fixed_header_size;
    if (size < fixed_size) return fail(outcome, status_damaged, "the compact file is cut short inside its header");
    f.component_count = data[5];
    const size_t header_size = get_u16_le(data + 6);
    f.jpeg_size = get_u64_le(data + 8);
    f.jpeg_hash = get_u64_le(data + 16);
    f.container_size = get_u32_le(data + 24);
    f.skeleton_size = get_u32_le(data + 28);
    f.skeleton_packed_size = get_u32_le(data + 32);
    f.band_count = get_u32_le(data + 36);
    // A header longer than the fixed part is accepted: the tables are found from the stated
    // length, and the bytes between are skipped.
    if (header_size < fixed_size) return fail(outcome, status_damaged, "the compact file's header length is too small");
    // A version 1 file has no such fields and keeps these values, which mean the counting model
    // and skeleton coding 0.
    f.level = 0;
    f.model = compact_model_counting;
    f.skeleton_coding = 0;
    f.flags = 0;
    if (f.version >= 2) {
        f.level = data[40];
        f.model = data[41];
        f.skeleton_coding = data[42];
        f.flags = get_u32_le(data + 44);
        if (!compact_model_known(f.model)) {
            return fail(outcome, status_unsupported,
                        "the compact file's coefficients are coded with a model this qex does not know");
        }
        // Byte 43 carries no meaning yet, so a value other than 0 is refused instead of ignored.
        if (!skeleton_coding_known(f.skeleton_coding) || data[43] != 0) {
            return fail(outcome, status_unsupported,
                        "the compact file's header parts are coded in a way this qex does not know");
        }
        if ((f.flags & ~compact_known_flags) != 0) {
            return fail(outcome, status_unsupported, "the compact file has a flag this qex does not know");
        }
    }
    if (f.component_count > compact_max_components) {
        return fail(outcome, status_damaged, "the compact file names more than four components");
    }
    // Both are zero for a whole-file container and both non-zero for an image; one without the
    // other would leave arrays without bands or bands without arrays.
    if ((f.component_count == 0) != (f.band_count == 0)) {
        return fail(outcome, status_damaged, "the compact file's band count does not fit its component count");
    }
    // Later steps make room of these sizes, so the limit is applied before anything is allocated.
    if (f.jpeg_size > largest || f.container_size > largest) {
        return fail(outcome, status_too_large,
                    "the compact file states a size beyond the memory limit (QEX_MEMORY_LIMIT)");
    }
    if (f.skeleton_size > f.container_size) {
        return fail(outcome, status_damaged, "the compact file's skeleton exceeds its container");
    }
    // 64-bit sums of 32-bit numbers cannot overflow.
    const uint64_t tables_end = uint64_t(header_size) + component_entry_size * uint64_t(f.component_count) +
                                f.skeleton_packed_size + band_entry_size * uint64_t(f.band_count);
    // With a stated header length of 48, 3 components, 500 packed bytes and 4 bands, the tables
    // end at 48 + 24 + 500 + 32 = 604. A shorter file is refused; what follows byte 604 is band
    // data.
    if (tables_end > size) {
        return fail(outcome, status_damaged, "the compact file is cut short (its tables end beyond its bytes)");
    }
    // A whole-file container's compact file ends with its skeleton; the
    // bands' lengths account for the bytes of every other (band_offsets).
    if (f.band_count == 0 && tables_end != size) {
        return fail(outcome, status_damaged, "the compact file has bytes after its skeleton");
    }
    // The sections follow one another without gaps. The pointers lead into the caller's bytes, so
    // the layout is valid for as long as those are.
    layout.components = data + header_size;
    layout.skeleton = layout.components + component_entry_size * size_t(f.component_count);
    layout.bands = layout.skeleton + f.skeleton_packed_size;
    layout.coded = layout.bands + band_entry_size * size_t(f.band_count);
    // Cannot wrap, since tables_end was found to be at most size.
    f.band_bytes = size - size_t(tables_end);
    return true;
}

// The places of the coefficient arrays: per component the offset in the
// skeleton and the length.
struct array_place {
    // The count of skeleton bytes before the point where the array was cut out. Arrays with
    // nothing between them have equal offsets.
    uint32_t skeleton_offset;
    uint32_t length;
};

// What a compact file holds beside its coded bands, read and checked: its
// layout, where the arrays lie in the skeleton and in the container, and the
// skeleton itself.
struct compact_parts {
    compact_layout layout;
    array_place places[compact_max_components];
    size_t offsets[compact_max_components];  // of each component's arrays in the container
    // Empty after read_places; it has to be unpacked before for_each_skeleton_piece or a frame
    // check without a container.
    std::vector<uint8_t> skeleton;
};

// The layout and the arrays' places, checked against each other and the
// skeleton's frame, without unpacking the skeleton.
bool read_places(const uint8_t* data, size_t size, size_t largest, compact_parts& parts, status& outcome) {
    if (!read_layout(data, size, largest, parts.layout, outcome)) return false;
    const compact_file_facts& facts = parts.layout.facts;
    // The arrays' places: in order within the skeleton, and with it they
    // make up the container.
    uint64_t total = facts.skeleton_size;
    for (int32_t c = 0; c < facts.component_count; ++c) {
        const uint8_t* entry = parts.layout.components + component_entry_size * size_t(c);
        parts.places[c] = array_place{get_u32_le(entry), get_u32_le(entry + 4)};
        // Equal offsets pass, falling ones do not. The piece lengths computed later are unsigned
        // differences of neighbouring offsets and would wrap if the order were broken.
        if (parts.places[c].skeleton_offset > facts.skeleton_size ||
            (c > 0 && parts.places[c].skeleton_offset < parts.places[c - 1].skeleton_offset)) {
            return fail(outcome, status_damaged, "the compact file's array places are out of order");
        }
        // total minus the skeleton's size is the length of the arrays already placed. With a
        // skeleton of 100 bytes, offsets 40 and 60 and lengths 1000 and 500, the arrays start at
        // 40 and 1060 in a container of 1600.
        parts.offsets[c] = parts.places[c].skeleton_offset + (total - facts.skeleton_size);
        total += parts.places[c].length;
    }
    // This equality also keeps every array inside the container, as an offset is at most the
    // skeleton's size and the lengths add up to the rest.
    if (total != facts.container_size) return fail(outcome, status_damaged, "the compact file's sizes do not add up");
    // The skeleton's coding states its size before any room is made for it:
    // a frame that lies about its size fails here, not after the room is
    // cleared.
    const char* why = "";
    // The right side runs only when the check fails, and by then why holds the reason.
    return check_packed_skeleton(facts.skeleton_coding, parts.layout.skeleton, facts.skeleton_packed_size,
                                 facts.skeleton_size, &why) ||
           damaged(outcome, why);
}

// The skeleton into `out` (facts.skeleton_size bytes of room).
bool unpack_skeleton_of(const compact_layout& layout, uint8_t* out, status& outcome) {
    const compact_file_facts& facts = layout.facts;
    const char* why = "";
    return unpack_skeleton(facts.skeleton_coding, layout.skeleton, facts.skeleton_packed_size, out,
                           facts.skeleton_size, &why) ||
           damaged(outcome, why);
}

// read_places and the skeleton unpacked into parts.skeleton.
bool read_parts(const uint8_t* data, size_t size, size_t largest, compact_parts& parts, status& outcome) {
    if (!read_places(data, size, largest, parts, outcome)) return false;
    // Comes after read_places, which has bounded this size by the container's and so by the memory
    // limit.
    parts.skeleton.resize(parts.layout.facts.skeleton_size);
    return unpack_skeleton_of(parts.layout, parts.skeleton.data(), outcome);
}

// Calls visit(offset in the container, bytes, length) for each piece of the
// skeleton, in order; false as soon as a visit is.
template <class visitor>
bool for_each_skeleton_piece(const compact_parts& parts, const visitor& visit) {
    const compact_file_facts& facts = parts.layout.facts;
    size_t from = 0;
    for (int32_t c = 0; c < facts.component_count; ++c) {
        // The piece ends where the array begins, so it starts length bytes before the array's
        // place in the container. In the example of read_places, the pieces lie at 0, 1040 and
        // 1560 with 40, 20 and 40 bytes.
        const size_t length = parts.places[c].skeleton_offset - from;
        // A piece may be empty, when two arrays touch or one starts the container, so a visitor
        // has to take a length of 0.
        if (!visit(parts.offsets[c] - length, parts.skeleton.data() + from, length)) return false;
        from += length;
    }
    // With no components this is the whole skeleton, visited at offset 0.
    const size_t rest = parts.skeleton.size() - from;
    return visit(facts.container_size - rest, parts.skeleton.data() + from, rest);
}

// Reads the frame of the container (whose skeleton is in place), or of the
// skeleton alone when `container` is null, and checks that it puts the
// arrays where the compact file says; then the band table: runs of the
// image's MCU rows and their coded lengths (none for a whole-file
// container).
bool read_frame_and_bands(const compact_parts& parts, const uint8_t* container, container_coefficients& input,
                          std::vector<compact_band>& bands, std::vector<size_t>& sizes, status& outcome) {
    const compact_file_facts& facts = parts.layout.facts;
    // The bytes read, where the arrays' places are counted from.
    const uint8_t* read = container ? container : parts.skeleton.data();
    const char* why = "";
    // Without a container the frame is read from the skeleton, where the arrays take up no bytes.
    if (container ? !read_container_coefficients(container, facts.container_size, input, &why)
                  : !read_skeleton_coefficients(read, parts.skeleton.size(), input, &why)) {
        return damaged(outcome, why);
    }
    // The model is stated in the compact file's header and is set here, before the image is used
    // to measure arrays or decode bands.
    input.image.model = facts.model;
    // A whole-file container has no arrays to place, so it must match a component count of 0.
    const int32_t found = input.whole_file ? 0 : input.image.component_count;
    bool fits = found == facts.component_count;
    for (int32_t c = 0; fits && c < facts.component_count; ++c) {
        // In the container an array is shifted by the arrays before it; in the skeleton it is not.
        // The second array of the example is expected at 1060 or at 60.
        const size_t expected = container ? parts.offsets[c] : size_t(parts.places[c].skeleton_offset);
        // The stated length must equal what the frame's own dimensions give, so the table alone
        // cannot decide how large an array is.
        fits = size_t(input.arrays[c] - read) == expected &&
               compact_component_bytes(input.image, c) == parts.places[c].length;
    }
    if (!fits) return fail(outcome, status_damaged, "the compact file's array places do not fit its container's frame");
    // The table was found to lie inside the file, so the count is at most an eighth of the file's
    // size.
    bands.resize(facts.band_count);
    sizes.resize(facts.band_count);
    int64_t row = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        const uint8_t* entry = parts.layout.bands + band_entry_size * i;
        const uint32_t rows = get_u32_le(entry);
        // The sum is taken in 64 bits, as rows can be near 2^32. In an image of 30 MCU rows, bands
        // of 16 and 14 start at rows 0 and 16, and one more band would be refused.
        if (rows == 0 || row + int64_t(rows) > int64_t(input.image.mcu_rows)) {
            return fail(outcome, status_damaged, "the compact file's bands do not cut the image into runs of MCU rows");
        }
        bands[i] = compact_band{int32_t(row), int32_t(rows)};
        sizes[i] = get_u32_le(entry + 4);
        row += rows;
    }
    return true;
}

}  // namespace

// Gives the same value as the stream functions below for the same bytes.
uint64_t jpeg_checksum(const uint8_t* jpeg, size_t size) { return XXH3_64bits(jpeg, size); }

struct jpeg_checksum_stream {
    // Owned by the stream: made in start_jpeg_checksum and freed in end_jpeg_checksum.
    XXH3_state_t* state;
};

jpeg_checksum_stream* start_jpeg_checksum() {
    XXH3_state_t* state = XXH3_createState();
    if (!state) return nullptr;
    jpeg_checksum_stream* stream = new (std::nothrow) jpeg_checksum_stream{state};
    if (!stream) {
        // Nothing else refers to the state yet, so it is freed here when the stream cannot be
        // made.
        XXH3_freeState(state);
        return nullptr;
    }
    // A new state has to be reset before the first update.
    XXH3_64bits_reset(state);
    return stream;
}

// The bytes must come in file order; how they are split into calls does not change the checksum.
void add_to_jpeg_checksum(jpeg_checksum_stream* stream, const uint8_t* bytes, size_t size) {
    XXH3_64bits_update(stream->state, bytes, size);
}

// Also frees the stream, so it is called once for each stream started and the pointer is not used
// afterwards.
uint64_t end_jpeg_checksum(jpeg_checksum_stream* stream) {
    const uint64_t checksum = XXH3_64bits_digest(stream->state);
    XXH3_freeState(stream->state);
    delete stream;
    return checksum;
}

bool has_compact_magic(const uint8_t* data, size_t size) {
    // Null data or fewer bytes than the magic give false, before any byte is read.
    return data && size >= sizeof compact_magic && std::memcmp(data, compact_magic, sizeof compact_magic) == 0;
}

// A quick look at the magic and version; such a file can still fail read_layout.
bool looks_like_compact_file(const uint8_t* data, size_t size) {
    return has_compact_magic(data, size) && size > 4 && compact_version_known(data[4]);
}

status read_compact_facts(const uint8_t* data, size_t size, compact_file_facts& facts, size_t largest) {
    compact_layout layout;
    status outcome = status_success;
    // The returned bool is dropped because outcome says the same. A largest of 0 stands for the
    // process's limit.
    read_layout(data, size, largest ? largest : largest_input(), layout, outcome);
    facts = layout.facts;
    return outcome;
}

status make_compact_file(compact_context& compact, const uint8_t* container, size_t container_size, const uint8_t* jpeg,
                         size_t jpeg_size, int32_t threads, std::vector<uint8_t>& out) {
    return make_compact_file(compact, container, container_size, jpeg, jpeg_size, threads, compact_level_default, out);
}

status make_compact_file(compact_context& compact, const uint8_t* container, size_t container_size, const uint8_t* jpeg,
                         size_t jpeg_size, int32_t threads, int32_t level, std::vector<uint8_t>& out) {
    if (!compact_level_valid(level)) {
        // Cleared here because this return comes before the function that would clear it.
        out.clear();
        return failure(status_invalid_argument, "the compact level is not one of 1 to 9");
    }
    // The level selects the model; -1 leaves the skeleton's coding to be chosen once the
    // skeleton's size is known.
    return make_compact_file_with_model(compact, container, container_size, jpeg, jpeg_size, threads, level,
                                        compact_model_of_level(level), -1, out);
}

// The JPEG is not parsed: its length and checksum go into the header, for compact_jpeg_matches to
// compare a rebuilt file with. On failure out is left empty.
status make_compact_file_with_model(compact_context& compact, const uint8_t* container, size_t container_size,
                                    const uint8_t* jpeg, size_t jpeg_size, int32_t threads, int32_t level,
                                    int32_t model, int32_t skeleton_coding, std::vector<uint8_t>& out) {
    out.clear();
    // Negative values pass on purpose, as they ask for a choice by level further down.
    if (skeleton_coding >= skeleton_coding_count) return failure(status_invalid_argument, "no such skeleton coding");
    if (!compact_level_valid(level)) return failure(status_invalid_argument, "the compact level is not one of 1 to 9");
    if (!compact_model_known(model)) return failure(status_invalid_argument, "no such coefficient model");
    const size_t largest = largest_input_for(compact.memory_limit);
    if (container_size > largest || jpeg_size > largest) {
        return failure(status_too_large, "larger than the memory limit allows (QEX_MEMORY_LIMIT)");
    }
    container_coefficients input;
    const char* why = "";
    // The arrays in input point into the container, which must stay in place until encode_image is
    // done.
    if (!read_container_coefficients(container, container_size, input, &why)) return failure(status_damaged, why);
    const int32_t components = input.whole_file ? 0 : input.image.component_count;
    input.image.model = model;

    // The skeleton: the container without its arrays, which lie in
    // component order.
    array_place places[compact_max_components] = {};
    std::vector<uint8_t> skeleton;
    // The skeleton is never larger than the container, so the inserts below do not reallocate.
    skeleton.reserve(container_size);
    size_t taken = 0;
    for (int32_t c = 0; c < components; ++c) {
        const size_t start = size_t(input.arrays[c] - container);
        const size_t length = compact_component_bytes(input.image, c);
        // The first test refuses arrays that overlap or come out of order. The second compares
        // with the room left, since start + length might overflow.
        if (start < taken || length > container_size - start) {
            return failure(status_damaged, "the container's arrays do not lie in component order");
        }
        skeleton.insert(skeleton.end(), container + taken, container + start);
        // Taken after the bytes before the array are appended, so the skeleton's size is the
        // offset. Arrays at 40 (1000 bytes) and 1060 (500 bytes) get offsets 40 and 60, which
        // read_places turns back.
        places[c] = array_place{uint32_t(skeleton.size()), uint32_t(length)};
        taken = start + length;
    }
    // The bytes after the last array; for a whole-file container, all of it.
    skeleton.insert(skeleton.end(), container + taken, container + container_size);

    std::vector<uint8_t> packed_skeleton;
    if (skeleton_coding < 0) {
        skeleton_coding = compact_skeleton_coding_of_level(level, skeleton.size(), jpeg_size, components == 0);
    }
    // The skeleton's coder fails only when zstd has no memory to work in.
    if (!pack_skeleton(skeleton.data(), skeleton.size(), skeleton_coding, packed_skeleton, skeleton_coding, &why)) {
        return failure(status_out_of_memory, why);
    }
    const size_t packed_size = packed_skeleton.size();

    compact_streams streams;
    // A whole-file container skips the coder and so has no bands, as read_layout requires when
    // there are no components.
    if (components > 0 && !encode_image(compact, input.image, input.arrays, threads, streams)) {
        return failure(status_damaged, "the container's block grids do not fit its MCU grid");
    }

    // The exact size of all sections. p then walks through them in the order in which read_layout
    // looks for them, so a section added here has to be added there.
    out.resize(compact_fixed_header_size + component_entry_size * size_t(components) + packed_size +
               band_entry_size * streams.bands.size() + streams.bytes.size());
    uint8_t* p = out.data();
    std::memcpy(p, compact_magic, sizeof compact_magic);
    p[4] = compact_format_version;
    p[5] = uint8_t(components);
    // Readers find the tables by this number, not by a constant.
    put_u16_le(p + 6, uint32_t(compact_fixed_header_size));
    put_u64_le(p + 8, jpeg_size);
    put_u64_le(p + 16, jpeg_checksum(jpeg, jpeg_size));
    put_u32_le(p + 24, uint32_t(container_size));
    put_u32_le(p + 28, uint32_t(skeleton.size()));
    put_u32_le(p + 32, uint32_t(packed_size));
    put_u32_le(p + 36, uint32_t(streams.bands.size()));
    p[40] = uint8_t(level);
    p[41] = uint8_t(model);
    p[42] = uint8_t(skeleton_coding);
    p[43] = 0;
    // read_layout refuses a file in which this byte is not 0.
    put_u32_le(p + 44, 0);  // no flags
    p += compact_fixed_header_size;
    for (int32_t c = 0; c < components; ++c) {
        put_u32_le(p, places[c].skeleton_offset);
        put_u32_le(p + 4, places[c].length);
        p += component_entry_size;
    }
    copy_bytes(p, packed_skeleton.data(), packed_size);
    p += packed_size;
    for (size_t i = 0; i < streams.bands.size(); ++i) {
        // The first row is not stored: a reader gets it by adding up the rows of the bands before.
        put_u32_le(p, uint32_t(streams.bands[i].mcu_row_count));
        put_u32_le(p + 4, uint32_t(streams.sizes[i]));
        p += band_entry_size;
    }
    copy_bytes(p, streams.bytes.data(), streams.bytes.size());
    return status_success;
}

status container_of_compact_file(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                                 std::vector<uint8_t>& out, compact_file_facts& facts) {
    out.clear();
    // Every stated size is checked before the room is made.
    compact_parts parts;
    status outcome = status_success;
    // Run once here to learn a checked container size; the decoding below starts again from the
    // file's bytes.
    const bool readable = read_places(data, size, largest_input_for(compact.memory_limit), parts, outcome);
    // Copied before the test, so that the caller sees the facts of a refused file too.
    facts = parts.layout.facts;
    if (!readable) return outcome;
    out.resize(facts.container_size);
    outcome = container_of_compact_file_into(compact, data, size, threads, out.data(), out.size(), facts);
    // A failure can come midway through decoding, and the half-filled container must not be taken
    // for a result.
    if (failed(outcome)) out.clear();
    return outcome;
}

status container_of_compact_file(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                                 container_buffer& out, compact_file_facts& facts) {
    out.size = 0;
    compact_parts parts;
    status outcome = status_success;
    const bool readable = read_places(data, size, largest_input_for(compact.memory_limit), parts, outcome);
    facts = parts.layout.facts;
    if (!readable) return outcome;
    if (!make_room(out, facts.container_size)) {
        return failure(status_out_of_memory, "no memory for the compact file's container");
    }
    outcome = container_of_compact_file_into(compact, data, size, threads, out.bytes.get(), out.size, facts);
    // Only the size is reset; the room remains with the buffer for another file.
    if (failed(outcome)) out.size = 0;
    return outcome;
}

status container_of_compact_file_into(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                                      uint8_t* out, size_t capacity, compact_file_facts& facts) {
    compact_parts parts;
    status outcome = status_success;
    const bool readable = read_places(data, size, largest_input_for(compact.memory_limit), parts, outcome);
    facts = parts.layout.facts;
    if (!readable) return outcome;
    // read_places has shown that skeleton and arrays add up to container_size, so this one
    // comparison covers every piece copied below.
    if (facts.container_size > capacity) {
        return failure(status_invalid_argument, "the compact file's container does not fit the buffer");
    }
    if (facts.component_count == 0) {
        // A whole-file container is its skeleton: unpacked in place, no copy.
        container_coefficients input;
        const char* why = "";
        // Without arrays the skeleton's size equals the container's, so it fits the room already
        // checked.
        if (!unpack_skeleton_of(parts.layout, out, outcome)) return outcome;
        if (!read_container_coefficients(out, facts.container_size, input, &why)) return failure(status_damaged, why);
        // A container with coefficient arrays is refused here, because the file names no
        // components and has no bands for them.
        if (!input.whole_file) {
            return failure(status_damaged, "the compact file's array places do not fit its container's frame");
        }
        return status_success;
    }
    // The skeleton needs room of its own, as its pieces end up apart from each other in the
    // container.
    parts.skeleton.resize(facts.skeleton_size);
    if (!unpack_skeleton_of(parts.layout, parts.skeleton.data(), outcome)) return outcome;
    // The container around its arrays, then the coefficients decoded into
    // them (until then the arrays hold whatever the buffer held, which the
    // container reader does not look at).
    for_each_skeleton_piece(parts, [&](size_t at, const uint8_t* piece, size_t length) {
        copy_bytes(out + at, piece, length);
        return true;
    });
    container_coefficients input;
    std::vector<compact_band> bands;
    std::vector<size_t> sizes;
    // Reads the frame from out, so it has to follow the copying of the pieces.
    if (!read_frame_and_bands(parts, out, input, bands, sizes, outcome)) return outcome;
    if (bands.empty()) return status_success;
    uint8_t* arrays[compact_max_components] = {};
    // These are the places read_frame_and_bands has just compared with the frame, taken from out
    // because the decoder writes to them.
    for (int32_t c = 0; c < facts.component_count; ++c) arrays[c] = out + parts.offsets[c];
    return status_of_bands(decode_image(compact, input.image, bands.data(), sizes.data(), bands.size(),
                                        parts.layout.coded, facts.band_bytes, arrays, threads));
}

// Tells whether the file stands for this container without building a second one: the skeleton is
// compared piece by piece, the arrays through their bands.
status compact_file_gives(compact_context& compact, const uint8_t* data, size_t size, int32_t threads,
                          const uint8_t* container, size_t container_size, compact_file_facts& facts) {
    compact_parts parts;
    status outcome = status_success;
    const bool readable = read_parts(data, size, largest_input_for(compact.memory_limit), parts, outcome);
    facts = parts.layout.facts;
    if (!readable) return outcome;
    // Must come before the pieces are compared, since their offsets reach up to the stated size
    // and could lie beyond the caller's container.
    if (facts.container_size != container_size) {
        return failure(status_damaged, "the compact file states another container size");
    }
    const bool same = for_each_skeleton_piece(parts, [&](size_t at, const uint8_t* piece, size_t length) {
        return same_bytes(container + at, piece, length);
    });
    if (!same) return failure(status_damaged, "the compact file's header parts differ from the container's");
    container_coefficients input;
    std::vector<compact_band> bands;
    std::vector<size_t> sizes;
    if (!read_frame_and_bands(parts, container, input, bands, sizes, outcome)) return outcome;
    // A whole-file container has no bands, and the comparison of its skeleton has covered all its
    // bytes.
    if (bands.empty()) return status_success;
    return status_of_bands(check_image(compact, input.image, bands.data(), sizes.data(), bands.size(),
                                       parts.layout.coded, facts.band_bytes, input.arrays, threads));
}

namespace {

// What the converter is given to code from a feed, and what it gave.
struct feed_conversion {
    conversion_context* context;
    const compact_parts* parts;
    // Set by the converter; if it is still false after a successful feed, the JPEG has to be made
    // from a whole container.
    bool taken;
    conversion_result result;
};

void convert_from_feed(void* context, const coefficient_feed& feed) {
    // The pointer must be the feed_conversion given to feed_bands along with this function.
    feed_conversion& conversion = *static_cast<feed_conversion*>(context);
    const compact_parts& parts = *conversion.parts;
    conversion.result =
        convert_skeleton_from(*conversion.context, parts.skeleton.data(), parts.skeleton.size(),
                              parts.layout.facts.container_size, size_t(parts.layout.facts.jpeg_size), feed,
                              conversion.taken);
}

}  // namespace

// Three ends are possible: rebuilt_by_bands with the JPEG in result, rebuild_failed with the
// reason in outcome, and rebuild_needs_container with outcome still a success, where the caller
// has to go through the container.
band_rebuild jpeg_of_compact_file(conversion_context& context, compact_context& compact, const uint8_t* data,
                                  size_t size, int32_t threads, conversion_result& result, compact_file_facts& facts,
                                  status& outcome) {
    result = conversion_result{nullptr, 0, status_success};
    outcome = status_success;
    compact_parts parts;
    const bool readable = read_parts(data, size, largest_input_for(compact.memory_limit), parts, outcome);
    facts = parts.layout.facts;
    if (!readable) return rebuild_failed;
    // A whole-file container has no bands to feed.
    if (facts.component_count == 0) return rebuild_needs_container;
    container_coefficients input;
    std::vector<compact_band> bands;
    std::vector<size_t> sizes;
    // No container exists on this path, so the arrays' places are checked against the skeleton
    // alone.
    if (!read_frame_and_bands(parts, nullptr, input, bands, sizes, outcome)) return rebuild_failed;
    feed_conversion conversion{&context, &parts, false, conversion_result{nullptr, 0, status_success}};
    const compact_status fed = feed_bands(compact, input.image, bands.data(), sizes.data(), bands.size(),
                                          parts.layout.coded, facts.band_bytes, threads, convert_from_feed,
                                          &conversion);
    // Asks for the container only after a feed without errors; a failed feed is reported as such,
    // whether or not the converter had taken it.
    if (fed == compact_ok && !conversion.taken) return rebuild_needs_container;
    if (fed != compact_ok) {
        outcome = status_of_bands(fed);
        return rebuild_failed;
    }
    if (conversion.result.verdict.code != status_ok) {
        // Damage, whatever the converter's code, as the container's way of
        // the same file says: the file was made of a container that converted
        // without a message.
        outcome = failure(status_damaged, conversion.result.verdict.message);
        return rebuild_failed;
    }
    // The last check before the JPEG is handed out. result stays empty until it passes.
    if (!compact_jpeg_matches(facts, conversion.result.jpeg, size_t(conversion.result.jpeg_size))) {
        outcome = failure(status_damaged, compact_jpeg_mismatch);
        return rebuild_failed;
    }
    result = conversion.result;
    return rebuilt_by_bands;
}

const char* const compact_jpeg_mismatch =
    "the rebuilt JPEG file does not have the length and checksum the compact file states (the file is damaged)";

status skeleton_of_compact_file(const uint8_t* data, size_t size, std::vector<uint8_t>& skeleton,
                                compact_file_facts& facts) {
    compact_parts parts;
    status outcome = status_success;
    // Unlike the functions above, this one leaves the caller's facts and skeleton as they were on
    // failure.
    if (!read_parts(data, size, largest_input(), parts, outcome)) return outcome;
    facts = parts.layout.facts;
    // Moved, not copied; the facts were taken from parts before.
    skeleton = std::move(parts.skeleton);
    return status_success;
}

bool compact_jpeg_matches(const compact_file_facts& facts, const uint8_t* jpeg, size_t size) {
    // Comparing the lengths first saves hashing a file that cannot match.
    return facts.jpeg_size == size && facts.jpeg_hash == jpeg_checksum(jpeg, size);
}
