// The one place where the qex command turns a container into the bytes of a
// packed file, and a packed file back into a container. Today a packed file
// is a plain container; the compact form (a codec of the container with its
// own checksum) plugs in here, and every command (pack, unpack, verify, info,
// batch streams) goes through these two calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct byte_span {
    const uint8_t* data;
    size_t size;
};

enum packed_form : int {
    form_plain_container,  // carries no checksum
};

// The form pack writes: --container asks for plain containers.
packed_form form_to_write(bool container_switch);

// The bytes of the packed file of `container` in the given form: `packed`
// points into the container itself or into `storage`. False with the reason.
bool make_packed_file(byte_span container, packed_form form, std::vector<uint8_t>& storage, byte_span& packed,
                      std::string& error);

// The container held by a packed file, and the file's form: `container`
// points into the file itself or into `storage`. False with the reason when
// the bytes are no packed file qex reads (a JPEG file, another version, ...).
bool container_of_packed_file(byte_span packed, std::vector<uint8_t>& storage, byte_span& container,
                              packed_form& form, std::string& error);

// Whether the bytes are a packed file of a form qex reads (any version is
// told apart from a JPEG file by its first bytes).
bool looks_like_packed_file(byte_span bytes);

// A phrase for the form: "plain container (format version 24, no checksum)".
std::string describe_form(packed_form form);
