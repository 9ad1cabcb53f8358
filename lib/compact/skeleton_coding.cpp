/*
 * Packs a compact file's skeleton into bytes and unpacks it again, by zstd or by the skeleton
 * model. Packing may fall back from the model to zstd with the dictionary, so the caller must
 * store the coding handed back in `used`, not the one it asked for. Unpacking first runs the
 * checks that need no decoding, then decodes by that stored coding. Failures return false and
 * leave a fixed text in `reason`.
 */
#include "compact/skeleton_coding.h"

#include <zstd.h>

#include "compact/skeleton_dictionary.h"
#include "compact/skeleton_model.h"

namespace {

// The zstd level: the strongest for what is mostly header segments; a
// faster one for a large skeleton, which is a whole JPEG file or raw scan
// data and gains little either way.
constexpr size_t strong_level_limit = 1 << 20;
constexpr int strong_level = 19;
constexpr int fast_level = 9;

bool fail(const char** reason, const char* text) {
    *reason = text;
    return false;
}

// The dictionary, digested once for each direction (zstd's digested
// dictionaries may be shared by threads).
const ZSTD_CDict* compression_dictionary(int level) {
    // A digested dictionary carries its level, hence one for each. Both are made on the first
    // call, whichever level it asks for, and kept until the program ends.
    static ZSTD_CDict* strong = ZSTD_createCDict(skeleton_dictionary, skeleton_dictionary_size, strong_level);
    static ZSTD_CDict* fast = ZSTD_createCDict(skeleton_dictionary, skeleton_dictionary_size, fast_level);
    return level == strong_level ? strong : fast;
}

const ZSTD_DDict* decompression_dictionary() {
    static ZSTD_DDict* dictionary = ZSTD_createDDict(skeleton_dictionary, skeleton_dictionary_size);
    return dictionary;
}

bool zstd_pack(const uint8_t* skeleton, size_t size, bool with_dictionary, std::vector<uint8_t>& out,
               const char** reason) {
    // At the worst-case size zstd cannot run out of room; the vector is cut to the real length
    // below.
    out.resize(ZSTD_compressBound(size));
    const int level = size <= strong_level_limit ? strong_level : fast_level;
    size_t packed;
    if (with_dictionary) {
        ZSTD_CCtx* context = ZSTD_createCCtx();
        // A context that could not be made gives size_t(-1), which ZSTD_isError counts as an
        // error, so both failures take one path.
        packed = context ? ZSTD_compress_usingCDict(context, out.data(), out.size(), skeleton, size,
                                                    compression_dictionary(level))
                         : size_t(-1);
        ZSTD_freeCCtx(context);
    } else {
        packed = ZSTD_compress(out.data(), out.size(), skeleton, size, level);
    }
    if (ZSTD_isError(packed)) {
        out.clear();
        return fail(reason, "zstd could not compress the container's header parts");
    }
    out.resize(packed);
    return true;
}

}  // namespace

bool pack_skeleton(const uint8_t* skeleton, size_t size, int32_t coding, std::vector<uint8_t>& out,
                   int32_t& used, const char** reason) {
    used = coding;
    if (coding == skeleton_mixing && size <= skeleton_model_largest) {
        encode_skeleton_model(skeleton, size, out);
        // The reader applies this same bound, so a result beyond it must not be kept. For example,
        // 1,000,000 bytes coded in 5,000 exceed 64 * 5,000 + 65,536 = 385,536 and are packed again
        // with zstd, which overwrites `out`.
        if (skeleton_model_fits(size, out.size())) return true;
        used = skeleton_zstd_dictionary;
    }
    if (coding == skeleton_mixing) used = skeleton_zstd_dictionary;
    return zstd_pack(skeleton, size, used == skeleton_zstd_dictionary, out, reason);
}

bool check_packed_skeleton(int32_t coding, const uint8_t* packed, size_t packed_size, size_t size,
                           const char** reason) {
    if (!skeleton_coding_known(coding)) {
        return fail(reason, "the compact file's header parts are coded in a way this qex does not know");
    }
    if (coding == skeleton_mixing) {
        if (!skeleton_model_fits(size, packed_size)) {
            return fail(reason, "the compact file's header parts state more bytes than their coding may hold");
        }
        return true;
    }
    const size_t frame = ZSTD_findFrameCompressedSize(packed, packed_size);
    // A shorter frame would mean that other bytes follow it.
    if (ZSTD_isError(frame) || frame != packed_size) {
        return fail(reason, "the compact file's header parts are not one zstd frame of their stated length");
    }
    // zstd's values for an unknown or unreadable size fail this comparison too.
    if (ZSTD_getFrameContentSize(packed, packed_size) != size) {
        return fail(reason, "the compact file's header parts do not state the skeleton's size");
    }
    return true;
}

bool unpack_skeleton(int32_t coding, const uint8_t* packed, size_t packed_size, uint8_t* out, size_t size,
                     const char** reason) {
    // This also turns away unknown codings, so the last branch below sees only plain zstd.
    if (!check_packed_skeleton(coding, packed, packed_size, size, reason)) return false;
    if (coding == skeleton_mixing) {
        if (!decode_skeleton_model(packed, packed_size, out, size)) {
            return fail(reason, "the compact file's header parts do not decode");
        }
        return true;
    }
    size_t unpacked;
    if (coding == skeleton_zstd_dictionary) {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        unpacked = context ? ZSTD_decompress_usingDDict(context, out, size, packed, packed_size,
                                                        decompression_dictionary())
                           : size_t(-1);
        ZSTD_freeDCtx(context);
    } else {
        unpacked = ZSTD_decompress(out, size, packed, packed_size);
    }
    // A short result is refused as well, since it would leave the end of `out` unwritten.
    if (ZSTD_isError(unpacked) || unpacked != size) {
        return fail(reason, "the compact file's header parts do not decompress");
    }
    return true;
}
