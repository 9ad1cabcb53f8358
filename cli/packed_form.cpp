/*
 * Converts between containers and packed files, which here are the same bytes. Both directions
 * hand back the caller's span without copying, so those bytes must outlive the result. Recognition
 * is looser than opening: a container layout of another version still counts as a packed file, and
 * container_of_packed_file then refuses it with the version it found.
 */
#include "cli/packed_form.h"

#include "container/container_format.h"
#include "container/container_view.h"

namespace {

// FF D8 is the JPEG start-of-image marker; the size test keeps shorter input from being read.
bool is_jpeg_start(byte_span bytes) { return bytes.size >= 2 && bytes.data[0] == 0xFF && bytes.data[1] == 0xD8; }

// A container of any version: signature bytes, a version, then "HDR" (or
// the tag of a file kept whole).
bool has_container_layout(byte_span bytes) {
    return bytes.size >= container_prefix_size &&
           (tag_is(bytes.data + 3, tag_header) || tag_is(bytes.data + 3, tag_whole_file));
}

}  // namespace

packed_form form_to_write(bool /*container_switch*/) { return form_plain_container; }

bool make_packed_file(byte_span container, packed_form /*form*/, std::vector<uint8_t>& /*storage*/, byte_span& packed,
                      std::string& /*error*/) {
    packed = container;
    return true;
}

bool container_of_packed_file(byte_span packed, std::vector<uint8_t>& /*storage*/, byte_span& container,
                              packed_form& form, std::string& error) {
    if (looks_like_container(packed.data, packed.size)) {
        container = packed;
        form = form_plain_container;
        return true;
    }
    if (is_jpeg_start(packed)) {
        error = "a JPEG file, not a packed one (qex pack packs it)";
    } else if (has_container_layout(packed)) {
        // Byte 2 can be read because has_container_layout has already checked the size.
        error = "a container of format version " + std::to_string(packed.data[2]) + "; this qex reads version " +
                std::to_string(container_version);
    } else {
        error = "not a packed file (no qex container)";
    }
    return false;
}

bool looks_like_packed_file(byte_span bytes) { return !is_jpeg_start(bytes) && has_container_layout(bytes); }

std::string describe_form(packed_form form) {
    switch (form) {
        case form_plain_container:
            return "plain container (format version " + std::to_string(container_version) + ", no checksum)";
    }
    // Reached only by a value outside the enum.
    return "";
}
