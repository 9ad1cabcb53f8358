/*
 * Makes packed files out of containers and turns packed files back into containers or JPEG files,
 * choosing the path by a file's first bytes. Its working buffers sit in one record per thread, so
 * many of the spans it hands out point into that record and last only until the same thread fills
 * that buffer again. On the way back, files with embedded images are handled first; another
 * compact file is tried band by band, and whatever that declines goes through its container and
 * the converter. A JPEG file that came through the converter is then compared with the length and
 * checksum its packed file states, if it states any.
 */
#include "qex/packed_form.h"

#include "base/memory_limit.h"
#include "stream/stream_format.h"

#include "compact/compact_level.h"
#include "container/container_format.h"
#include "container/container_view.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"

namespace {

// The thread's record, given back when the thread ends.
struct thread_work_holder {
    // The empty braces give plain members zero values before the constructor body stores the pool
    // pointer.
    thread_work work{};
    // The compact context borrows the conversion context's pool by address, so both work with the
    // same helpers. The record must therefore stay where it is: a copy or move would leave the
    // pointer aimed at the old one.
    thread_work_holder() { work.compact.pool = &work.conversion.pool; }
    ~thread_work_holder() {
        // Freed before the conversion context, because it points at the pool inside that context.
        free_compact_context(work.compact);
        free_conversion_context(work.conversion);
        release_container_storage(work.packed);
        release_buffer(work.decoded);
    }
};

// Built when a thread first uses it and destroyed as that thread ends. A span into its buffers
// must not outlive the thread that got it.
thread_local thread_work_holder holder;

// A JPEG file opens with the SOI marker, FF D8. The size is tested first, so an empty or one-byte
// span is never read.
bool is_jpeg_start(byte_span bytes) { return bytes.size >= 2 && bytes.data[0] == 0xFF && bytes.data[1] == 0xD8; }

// A container of any version: signature bytes, a version, then "HDR" (or
// the tag of a file kept whole).
bool has_container_layout(byte_span bytes) {
    // The size test must come first, as the tag is read from offset 3. The version byte at offset
    // 2 is deliberately not compared here, which lets container_of_packed_file name a version it
    // cannot read.
    return bytes.size >= container_prefix_size &&
           (tag_is(bytes.data + 3, tag_header) || tag_is(bytes.data + 3, tag_whole_file));
}

}  // namespace

thread_work& this_thread_work() { return holder.work; }

packing_parts packing_parts_of(thread_work& work) {
    return packing_parts{work.conversion, work.compact, work.packed, work.decoded};
}

bool jpeg_of_embedding_file(byte_span packed, int32_t threads, std::vector<uint8_t>& storage, byte_span& jpeg,
                            std::string& error) {
    // The layout is read first because it gives the size that storage needs before anything is
    // rebuilt.
    embedding_layout layout;
    const char* reason = "";
    if (!read_embedding_layout(packed.data, packed.size, layout, &reason)) {
        error = reason;
        return false;
    }
    // The size comes from the file itself, so it is held to the limit before the resize; otherwise
    // a damaged header could ask for any amount of memory.
    if (layout.jpeg_size > largest_input()) {
        error = "the JPEG file it states is larger than the memory limit allows";
        return false;
    }
    storage.resize(size_t(layout.jpeg_size));
    if (!rebuild_jpeg_with_images(packing_parts_of(holder.work), packed.data, packed.size, storage.data(),
                                  storage.size(), threads, &reason)) {
        error = reason;
        return false;
    }
    // The span stays good only while the caller leaves storage alone: a later resize may move the
    // bytes.
    jpeg = byte_span{storage.data(), storage.size()};
    return true;
}

packed_form form_to_write(bool container_switch) { return container_switch ? form_plain_container : form_compact; }

bool make_packed_file(byte_span container, byte_span jpeg, packed_form form, int32_t threads, int32_t level,
                      std::vector<uint8_t>& storage, byte_span& packed, std::string& error) {
    // Nothing is copied and storage is not touched, so the container's memory must outlive the
    // packed span.
    if (form == form_plain_container) {
        packed = container;
        return true;
    }
    const char* reason = "";
    if (!make_compact_file(holder.work.compact, container.data, container.size, jpeg.data, jpeg.size, threads, level,
                           storage, &reason)) {
        error = reason;
        return false;
    }
    packed = byte_span{storage.data(), storage.size()};
    return true;
}

bool packed_file_gives(packed_form form, byte_span packed, byte_span container, byte_span jpeg, int32_t threads,
                       std::string& error) {
    // make_packed_file returned the container itself for this form, so there is nothing further to
    // decode or compare.
    if (form == form_plain_container) return true;
    compact_file_facts facts;
    const char* reason = "";
    if (!compact_file_gives(holder.work.compact, packed.data, packed.size, threads, container.data, container.size,
                            facts, &reason)) {
        error = std::string("the packed file does not give the JPEG file back: ") + reason;
        return false;
    }
    // Equal container bytes say nothing about the length and checksum, which the compact file
    // states separately, so they are compared on their own with the facts the call above filled
    // in.
    if (!compact_jpeg_matches(facts, jpeg.data, jpeg.size)) {
        error = "the packed file does not state the JPEG file's length and checksum";
        return false;
    }
    return true;
}

bool container_of_packed_file(byte_span packed, int32_t threads, byte_span& container, packed_facts& facts,
                              std::string& error) {
    facts = packed_facts{};
    // A file with embedded images is a compact file too (version 3), so it has to be recognised
    // before the general test for the compact magic below.
    if (looks_like_embedding_file(packed.data, packed.size)) {
        // Its outer file's container: the file with its images' bytes zeroed.
        embedding_layout layout;
        const char* reason = "";
        if (!read_embedding_layout(packed.data, packed.size, layout, &reason)) {
            // Set on failure too, so that the caller can still tell which kind of file was
            // refused.
            facts.form = form_compact;
            error = reason;
            return false;
        }
        // Refusing a nested outer file here keeps the recursion below to a single level.
        if (looks_like_embedding_file(layout.outer, layout.outer_size)) {
            facts.form = form_compact;
            error = "a compact file whose outer file holds embedded images itself";
            return false;
        }
        // This call clears facts when it starts, so the fields about embedding must be filled in
        // after it. They are set even when it fails. Afterwards facts.compact describes the outer
        // file, while facts.jpeg_size and facts.jpeg_hash belong to the whole file.
        const bool ok = container_of_packed_file(byte_span{layout.outer, layout.outer_size}, threads, container,
                                                 facts, error);
        facts.embedding = true;
        facts.jpeg_size = layout.jpeg_size;
        facts.jpeg_hash = layout.jpeg_hash;
        facts.images = layout.entries;
        return ok;
    }
    if (has_compact_magic(packed.data, packed.size)) {
        facts.form = form_compact;
        const char* reason = "";
        if (!container_of_compact_file(holder.work.compact, packed.data, packed.size, threads, holder.work.decoded,
                                       facts.compact, &reason)) {
            error = reason;
            // The version is still the 0 set at the top unless the call filled it in; then the
            // decoder's own reason stands. A version that was read but is not known gets a message
            // with the range this build reads instead.
            if (facts.compact.version != 0 && !compact_version_known(facts.compact.version)) {
                error = "a compact file of format version " + std::to_string(facts.compact.version) +
                        "; this qex reads versions " + std::to_string(compact_first_format_version) + " to " +
                        std::to_string(compact_newest_version);
            }
            return false;
        }
        container = byte_span{holder.work.decoded.bytes.get(), holder.work.decoded.size};
        return true;
    }
    if (looks_like_container(packed.data, packed.size)) {
        container = packed;
        facts.form = form_plain_container;
        return true;
    }
    // From here on only the message is chosen. The form still has its zero value, which equals
    // form_plain_container, so callers must look at the result before they trust facts.
    if (is_jpeg_start(packed)) {
        error = "a JPEG file, not a packed one (qex pack packs it)";
    } else if (has_container_layout(packed)) {
        error = "a container of format version " + std::to_string(packed.data[2]) + "; this qex reads version " +
                std::to_string(container_version);
    } else if (has_stream_magic(packed.data, packed.size)) {
        error = "a qex stream, not a packed file (qex -d decompresses it)";
    } else {
        error = "not a packed file (no compact file, no qex container)";
    }
    return false;
}

band_rebuild jpeg_of_packed_file_by_bands(byte_span packed, int32_t threads, byte_span& jpeg, packed_facts& facts,
                                          std::string& error) {
    facts = packed_facts{};
    // Neither error nor jpeg is set here: this result sends the caller to the container path and
    // is no failure.
    if (!looks_like_compact_file(packed.data, packed.size)) return rebuild_needs_container;
    conversion_result result;
    const char* reason = "";
    const band_rebuild done = jpeg_of_compact_file(holder.work.conversion, holder.work.compact, packed.data,
                                                   packed.size, threads, result, facts.compact, &reason);
    facts.form = form_compact;
    // Each output is written for its own outcome only: error for a failure, jpeg for a finished
    // rebuild. When the container is needed, both keep what the caller had in them.
    if (done == rebuild_failed) error = reason;
    if (done == rebuilt_by_bands) jpeg = byte_span{result.jpeg, size_t(result.jpeg_size)};
    return done;
}

conversion_result convert_packed_container(const packed_facts& facts, byte_span container) {
    if (facts.form == form_compact) {
        // For a file with embedded images this is the outer file's length, not facts.jpeg_size,
        // because the container being converted is the outer file's.
        return convert_container_within(holder.work.conversion, container.data, container.size,
                                        size_t(facts.compact.jpeg_size));
    }
    return convert_container_from(holder.work.conversion, container.data, container.size);
}

void packed_file_sizes(byte_span packed, size_t& container_size, size_t& jpeg_size) {
    // Zeroed first, so that every early return below reports 0 for a file whose header cannot be
    // read.
    container_size = 0;
    jpeg_size = 0;
    compact_file_facts facts;
    const char* reason = "";
    if (looks_like_embedding_file(packed.data, packed.size)) {
        embedding_layout layout;
        if (!read_embedding_layout(packed.data, packed.size, layout, &reason)) return;
        packed_file_sizes(byte_span{layout.outer, layout.outer_size}, container_size, jpeg_size);
        // Replaces the outer file's JPEG size with that of the whole file; the container size
        // remains the outer file's, since that is the container that gets decoded.
        jpeg_size = size_t(layout.jpeg_size);
        return;
    }
    if (has_compact_magic(packed.data, packed.size)) {
        if (!read_compact_facts(packed.data, packed.size, facts, &reason)) return;
        container_size = facts.container_size;
        jpeg_size = size_t(facts.jpeg_size);
    } else if (looks_like_container(packed.data, packed.size)) {
        container_size = packed.size;
        jpeg_size = packed.size;
    }
}

// Spans that point into these buffers are dead after this call. The contexts themselves are not
// freed, which is left to the holder's destructor, so the thread can take another file afterwards.
void release_thread_memory() {
    release_buffer(holder.work.decoded);
    release_container_storage(holder.work.packed);
    release_converted_jpeg(holder.work.conversion);
    release_compact_memory(holder.work.compact);
}

bool rebuilt_jpeg_matches(const packed_facts& facts, byte_span jpeg, std::string& error) {
    if (facts.embedding) {
        // The lengths are compared first, so a file of the wrong size is refused without being
        // hashed.
        if (jpeg.size == facts.jpeg_size && jpeg_checksum(jpeg.data, jpeg.size) == facts.jpeg_hash) return true;
    } else if (facts.form != form_compact || compact_jpeg_matches(facts.compact, jpeg.data, jpeg.size)) {
        return true;
    }
    error = "the rebuilt JPEG file does not have the length and checksum the compact file states (the file is "
            "damaged)";
    return false;
}

bool looks_like_packed_file(byte_span bytes) {
    // The compact magic is enough by itself. The looser container test is kept from JPEG files,
    // whose bytes at offset 3 could happen to spell a tag. Any version passes, so true does not
    // promise that the file can be unpacked.
    return has_compact_magic(bytes.data, bytes.size) || (!is_jpeg_start(bytes) && has_container_layout(bytes));
}

std::string describe_form(const packed_facts& facts) {
    switch (facts.form) {
        case form_plain_container:
            return "plain container (format version " + std::to_string(container_version) + ", no checksum)";
        case form_compact:
            if (facts.embedding) {
                // The count decides the plural: 1 gives "1 embedded image", 2 gives "2 embedded
                // images". The level is the outer file's.
                return "compact file (format version " + std::to_string(compact_embedding_version) + ", with " +
                       std::to_string(facts.images.size()) + " embedded image" +
                       (facts.images.size() == 1 ? "" : "s") + "; the file's own at level " +
                       std::to_string(facts.compact.level) + ", XXH3-64 checksum)";
            }
            // Version 1 gets a phrase of its own, without level or model.
            if (facts.compact.version == compact_first_format_version) {
                return "compact file (format version 1, XXH3-64 checksum)";
            }
            return "compact file (format version " + std::to_string(facts.compact.version) + ", level " +
                   std::to_string(facts.compact.level) + ", " + compact_model_name(facts.compact.model) +
                   " model, XXH3-64 checksum)";
    }
    return "";
}

bool jpeg_of_any_packed_file(byte_span packed, int32_t threads, bool salvage, std::vector<uint8_t>& storage,
                             byte_span& jpeg, std::string& error, std::string& warning) {
    if (looks_like_embedding_file(packed.data, packed.size)) {
        return jpeg_of_embedding_file(packed, threads, storage, jpeg, error);
    }
    packed_facts facts;
    // Only the third outcome goes on to the container; the other two have already set jpeg or
    // error.
    switch (jpeg_of_packed_file_by_bands(packed, threads, jpeg, facts, error)) {
        case rebuilt_by_bands: return true;
        case rebuild_failed: return false;
        case rebuild_needs_container: break;
    }
    byte_span container{};
    if (!container_of_packed_file(packed, threads, container, facts, error)) return false;
    conversion_result result = convert_packed_container(facts, container);
    if (failed(result.verdict)) {
        // A failed conversion may still have written bytes. With a size of 0 there is nothing to
        // save, so it fails even with salvage, and the hint about --salvage is left out.
        bool salvageable = result.jpeg_size > 0;
        if (!(salvage && salvageable)) {
            error = std::string("does not convert: ") + result.verdict.message +
                    (salvageable ? " (--salvage writes the image made of what could be read)" : "");
            return false;
        }
        warning = std::string("damaged container (") + result.verdict.message +
                  "): wrote the image made of what could be read";
    }
    jpeg = byte_span{result.jpeg, size_t(result.jpeg_size)};
    // A salvaged image passes through this check as well. A plain container states nothing and
    // passes, but a compact file's image must still match its length and checksum, so the call can
    // return false with warning already set.
    return rebuilt_jpeg_matches(facts, jpeg, error);
}
