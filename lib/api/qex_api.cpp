// The C calls of include/qex.h: their arguments checked, the context
// entered, the work done by packed_file.cpp and inspection.cpp, the result
// copied into the caller's buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/api_context.h"
#include "api/inspection.h"
#include "api/packed_file.h"
#include "compact/compact_file.h"
#include "base/memory_limit.h"
#include "compact/compact_level.h"
#include "container/container_format.h"
#include "compact/image_codec.h"
#include "converter/convert.h"
#include "embedded/embedded_file.h"
#include "embedded/jpeg_coding.h"
#include "stream/stream_settings.h"
#include "base/helper_pool.h"
#include "image/work_bound.h"
#include "packer/rebuild_proof.h"

#ifndef QEX_VERSION
// Stands in only when the build defines no QEX_VERSION of its own; qex_version returns whichever
// of the two is in force.
#define QEX_VERSION "0.0.0"
#endif

// qex_set_parameter checks a level against the public constants, and the packer gets it as stored.
// Should the two sets of constants part, the build stops here.
static_assert(QEX_LEVEL_MIN == compact_level_min && QEX_LEVEL_MAX == compact_level_max &&
              QEX_LEVEL_DEFAULT == compact_level_default);

namespace {

// Both ends are inclusive. The 0 that means "default" is no part of the range: qex_set_parameter
// lets it through on its own.
struct parameter_bounds {
    int64_t lowest;
    int64_t highest;
};

// The one table of parameters, shared by the setter, the getter and qex_parameter_bounds. False
// means an unknown parameter and leaves `bounds` unwritten. A new parameter needs a case here and
// one in each of the two switches below, which have no default branch: without it a set would
// change nothing and a get would leave *value unwritten, both with QEX_OK.
bool bounds_of(int parameter, parameter_bounds& bounds) {
    switch (parameter) {
        case QEX_PARAM_THREADS: bounds = {1, most_pool_threads}; return true;
        case QEX_PARAM_MEMORY_LIMIT: bounds = {1, INT64_MAX}; return true;
        case QEX_PARAM_LEVEL: bounds = {QEX_LEVEL_MIN, QEX_LEVEL_MAX}; return true;
        case QEX_PARAM_FORM: bounds = {QEX_FORM_COMPACT, QEX_FORM_CONTAINER}; return true;
        // A switch takes 0 or 1: the range holds only the 1, as 0 passes as the default. A 2 is
        // refused.
        case QEX_PARAM_SALVAGE:
        case QEX_PARAM_CARRY_TABLES: bounds = {1, 1}; return true;
        case QEX_PARAM_EMBEDDED: bounds = {QEX_EMBEDDED_PACKED, QEX_EMBEDDED_ALONE}; return true;
        // 16 MiB (16777216) to 1 TiB (1099511627776). The casts come before the shifts because 1
        // << 40 does not fit a 32-bit int.
        case QEX_PARAM_STREAM_MEMORY: bounds = {int64_t(16) << 20, int64_t(1) << 40}; return true;
    }
    return false;
}

// The JPEG file's bytes into the caller's buffer, or the size it needs.
int give_bytes(qex_context& context, const uint8_t* bytes, size_t size, void* out, size_t capacity, size_t* written) {
    *written = size;
    // The length is already in *written here, so a refused caller knows what to allocate: 5000
    // bytes for a buffer of 4096 give QEX_ERROR_TOO_SMALL, *written 5000 and nothing copied.
    if (size > capacity) {
        return fail(context, QEX_ERROR_TOO_SMALL,
                    "the output buffer holds " + std::to_string(capacity) + " bytes; " + std::to_string(size) +
                        " are needed");
    }
    // With size 0 either pointer may be null, which memcpy does not allow even for a count of 0.
    if (size) std::memcpy(out, bytes, size);
    return QEX_OK;
}

// A drain over the caller's write function, which stops taking bytes once
// the function asks to stop.
struct write_drain {
    qex_write_function write;
    void* user;
    // Counts only pieces the write function accepted; the one it refused is left out.
    uint64_t handed;
    bool stopped;
};

// Has the shape of jpeg_drain's `take`, with the write_drain as its context. It returns nothing,
// so it cannot tell the converter to stop; the caller must look at `stopped` afterwards.
void take_written(void* context, const uint8_t* bytes, size_t count) {
    write_drain& drain = *static_cast<write_drain*>(context);
    // After a refusal the remaining pieces are dropped here, so the write function is not called
    // again. Empty pieces are not passed on either.
    if (drain.stopped || count == 0) return;
    if (drain.write(drain.user, bytes, count) != 0) {
        drain.stopped = true;
        return;
    }
    drain.handed += count;
}

// A null pointer is accepted for an empty range only.
bool bytes_given(const void* data, size_t size) { return data != nullptr || size == 0; }

// An unpack whose JPEG file stays in the context's memory: the arguments
// checked (`results_given`: the caller's pointers for the file), the file
// made into `out`.
int unpack_in_context(qex_context* context, const void* packed, size_t size, bool results_given,
                      unpacked_jpeg& out) {
    // Without a context there is nowhere to keep a message, so the status is all the caller gets.
    // `out` is not filled on this path or the next, so callers must test the status before they
    // read it.
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (!results_given || !bytes_given(packed, size)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the packed file, the JPEG file or its length");
    }
    // No drain and no forced container: jpeg_of_packed may then rebuild a compact file by its
    // bands, and out.jpeg points into memory the context owns.
    return jpeg_of_packed(*context, api_bytes{static_cast<const uint8_t*>(packed), size},
                          unpack_request{nullptr, false, context->settings.salvage}, out);
}

}  // namespace

extern "C" {

const char* qex_version(void) { return QEX_VERSION; }

// The texts are string literals: they need no context, stay valid and must not be freed. The
// details of one particular failure are in qex_error_message.
const char* qex_status_name(int status) {
    switch (status) {
        case QEX_OK: return "no error";
        case QEX_ERROR_ARGUMENT: return "invalid argument";
        case QEX_ERROR_OUT_OF_MEMORY: return "out of memory";
        case QEX_ERROR_TOO_SMALL: return "output buffer too small";
        case QEX_ERROR_TOO_LARGE: return "beyond the memory limit";
        case QEX_ERROR_NOT_JPEG: return "not a JPEG file";
        case QEX_ERROR_ALREADY_PACKED: return "already a packed file";
        case QEX_ERROR_NOT_PACKED: return "not a packed file";
        case QEX_ERROR_VERSION: return "format version not read";
        case QEX_ERROR_DAMAGED: return "damaged packed file";
        case QEX_ERROR_SALVAGEABLE: return "damaged packed file (salvageable)";
        case QEX_ERROR_SIZE_UNKNOWN: return "length not stated";
        case QEX_ERROR_WRITE: return "stopped by the write function";
        case QEX_ERROR_PROOF: return "packed file not proven";
        case QEX_ERROR_READ: return "read function failed";
        default: return "unknown status";
    }
}

qex_context* qex_create_context(void) {
    // The nothrow form makes a failed allocation a null return instead of an exception crossing
    // the C boundary.
    qex_context* context = new (std::nothrow) qex_context{};
    if (context) context->settings = default_settings();
    return context;
}

int qex_start_threads(qex_context* context) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    start_helper_threads(context->engine.conversion);
    context->settings.no_new_threads = true;
    return QEX_OK;
}

// The context itself is not deleted: qex_free_context is still due.
void qex_trim_context(qex_context* context) {
    if (!context) return;
    release_context_memory(*context);
}

void qex_free_context(qex_context* context) {
    if (!context) return;
    // Must come before the delete, since it reaches the engine through the context.
    free_engine(*context);
    delete context;
}

int qex_set_parameter(qex_context* context, int parameter, int64_t value) {
    if (!context) return QEX_ERROR_ARGUMENT;
    // This call does not go through enter_context. It clears the last error only and leaves the
    // warning of the call before.
    context->error.clear();
    parameter_bounds bounds;
    if (!bounds_of(parameter, bounds)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "unknown parameter " + std::to_string(int(parameter)));
    }
    // Settings change only after this check, so a refused value leaves the old one in force. For
    // the threads, -1 is refused while 0 goes on to mean the default.
    if (value != 0 && (value < bounds.lowest || value > bounds.highest)) {
        return fail(*context, QEX_ERROR_ARGUMENT,
                    "parameter " + std::to_string(int(parameter)) + " takes " + std::to_string(bounds.lowest) +
                        " to " + std::to_string(bounds.highest) + " (or 0 for its default), not " +
                        std::to_string(value));
    }
    api_settings& settings = context->settings;
    // The defaults of threads and memory ask the system: only when wanted.
    switch (parameter) {
        case QEX_PARAM_THREADS: settings.threads = value ? int32_t(value) : default_settings().threads; break;
        case QEX_PARAM_MEMORY_LIMIT:
            // Clamped before it is narrowed: with a 32-bit size_t, a limit of 5 GiB would
            // otherwise wrap to 1 GiB.
            settings.memory_limit =
                value ? size_t(std::min<uint64_t>(uint64_t(value), SIZE_MAX)) : default_settings().memory_limit;
            break;
        case QEX_PARAM_LEVEL: settings.level = value ? int32_t(value) : QEX_LEVEL_DEFAULT; break;
        case QEX_PARAM_FORM: settings.form = value ? int32_t(value) : QEX_FORM_COMPACT; break;
        case QEX_PARAM_SALVAGE: settings.salvage = value != 0; break;
        case QEX_PARAM_CARRY_TABLES: settings.carry_tables = value != 0; break;
        // Kept as a bool, so 0 gives the same as QEX_EMBEDDED_PACKED.
        case QEX_PARAM_EMBEDDED: settings.embedded_alone = value == QEX_EMBEDDED_ALONE; break;
        case QEX_PARAM_STREAM_MEMORY:
            settings.stream_memory = value ? size_t(std::min<uint64_t>(uint64_t(value), SIZE_MAX)) : default_stream_memory;
            break;
    }
    return QEX_OK;
}

// Reports the value in force, not the one passed in: after the threads are set to 0 it gives the
// number the default came to. The context is const, so a failure leaves no message.
int qex_get_parameter(const qex_context* context, int parameter, int64_t* value) {
    parameter_bounds bounds;
    if (!context || !value || !bounds_of(parameter, bounds)) return QEX_ERROR_ARGUMENT;
    const api_settings& settings = context->settings;
    switch (parameter) {
        case QEX_PARAM_THREADS: *value = settings.threads; break;
        // A limit above INT64_MAX would turn negative in the cast; a 64-bit SIZE_MAX would read as
        // -1.
        case QEX_PARAM_MEMORY_LIMIT: *value = int64_t(std::min<uint64_t>(settings.memory_limit, INT64_MAX)); break;
        case QEX_PARAM_LEVEL: *value = settings.level; break;
        case QEX_PARAM_FORM: *value = settings.form; break;
        case QEX_PARAM_SALVAGE: *value = settings.salvage; break;
        case QEX_PARAM_CARRY_TABLES: *value = settings.carry_tables; break;
        case QEX_PARAM_EMBEDDED: *value = settings.embedded_alone ? QEX_EMBEDDED_ALONE : QEX_EMBEDDED_PACKED; break;
        case QEX_PARAM_STREAM_MEMORY: *value = int64_t(std::min<uint64_t>(settings.stream_memory, INT64_MAX)); break;
    }
    return QEX_OK;
}

int qex_parameter_bounds(int parameter, int64_t* lowest, int64_t* highest) {
    parameter_bounds bounds;
    // Nothing is written unless both pointers are given and the parameter is known.
    if (!lowest || !highest || !bounds_of(parameter, bounds)) return QEX_ERROR_ARGUMENT;
    *lowest = bounds.lowest;
    *highest = bounds.highest;
    return QEX_OK;
}

// The pointer leads into the context's own string: copy the text before the next call on the
// context, as even qex_set_parameter clears it.
const char* qex_error_message(const qex_context* context) {
    return context ? context->error.c_str() : "no context (a null pointer)";
}

// A warning can stand beside QEX_OK, after a pack that kept data as raw bytes or an unpack that
// salvaged an image. Without a context it is an empty string, not null.
const char* qex_warning_message(const qex_context* context) { return context ? context->warning.c_str() : ""; }

// Looks at the first bytes only, so a file damaged further on still gives 1.
int qex_is_packed(const void* data, size_t size) {
    if (!data) return 0;
    return is_packed_file(api_bytes{static_cast<const uint8_t*>(data), size});
}

size_t qex_pack_bound(size_t jpeg_size) {
    // A quarter of the file plus 64 KiB: 1000000 bytes give a margin of 315536 and a bound of
    // 1315536.
    const size_t margin = jpeg_size / 4 + 65536;
    // Compared by subtraction because the sum itself could wrap. SIZE_MAX then stands for a bound
    // that does not fit.
    return jpeg_size > SIZE_MAX - margin ? SIZE_MAX : jpeg_size + margin;
}

int qex_pack(qex_context* context, const void* jpeg, size_t jpeg_size, void* out, size_t capacity,
             size_t* written) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (!written || !bytes_given(jpeg, jpeg_size) || !bytes_given(out, capacity)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the JPEG file, the output or its length");
    }
    *written = 0;
    api_bytes packed{};
    // The file is packed and proven in the context's memory before the capacity is looked at. A
    // buffer that is too small therefore costs a whole pack, and the repeated call packs again.
    const int status = pack_jpeg(*context, api_bytes{static_cast<const uint8_t*>(jpeg), jpeg_size}, packed);
    if (status != QEX_OK) return status;
    return give_bytes(*context, packed.data, packed.size, out, capacity, written);
}

int qex_pack_to(qex_context* context, const void* jpeg, size_t jpeg_size, qex_write_function write, void* user,
                uint64_t* written) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    // `written` is optional here, unlike in qex_pack.
    if (written) *written = 0;
    if (!write || !bytes_given(jpeg, jpeg_size)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the JPEG file or the write function");
    }
    api_bytes packed{};
    const int status = pack_jpeg(*context, api_bytes{static_cast<const uint8_t*>(jpeg), jpeg_size}, packed);
    if (status != QEX_OK) return status;
    write_drain to{write, user, 0, false};
    // The whole packed file goes out in one call of the write function, and only once it is
    // proven. A failed pack hands out nothing, and a refusal leaves the count at 0.
    take_written(&to, packed.data, packed.size);
    if (written) *written = to.handed;
    if (to.stopped) return fail(*context, QEX_ERROR_WRITE, "the write function stopped the pack");
    return QEX_OK;
}

int qex_last_pack_info(const qex_context* context, qex_pack_info* info) {
    if (!context || !info) return QEX_ERROR_ARGUMENT;
    *info = context->last_pack.info;
    // `why` points into the context's notes, not into a copy: it holds until a later pack replaces
    // them or the context is freed.
    info->why = context->last_pack.why.c_str();
    return QEX_OK;
}

int qex_unpacked_size(const void* packed, size_t size, uint64_t* jpeg_size) {
    if (!packed || !jpeg_size) return QEX_ERROR_ARGUMENT;
    *jpeg_size = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(packed);
    // Asked before the plain compact test, because the length wanted is the whole file's and not
    // that of its outer file.
    if (looks_like_embedding_file(bytes, size)) {
        return packed_jpeg_size(bytes, size, *jpeg_size) ? QEX_OK : QEX_ERROR_DAMAGED;
    }
    if (has_compact_magic(bytes, size)) {
        compact_file_facts facts;
        // Byte 4 is the version. It is tested before the header is read, so that an unknown
        // version is not reported as damage.
        if (size > 4 && !compact_version_known(bytes[4])) return QEX_ERROR_VERSION;
        if (failed(read_compact_facts(bytes, size, facts))) return QEX_ERROR_DAMAGED;
        *jpeg_size = facts.jpeg_size;
        return QEX_OK;
    }
    // What is left are containers, which do not state the length of their JPEG file. The layout
    // test takes any version, so one this library does not read also ends here.
    if (is_packed_file(api_bytes{bytes, size})) return QEX_ERROR_SIZE_UNKNOWN;
    return QEX_ERROR_NOT_PACKED;
}

uint64_t qex_unpack_bound(const void* packed, size_t size) {
    uint64_t stated = 0;
    const int status = qex_unpacked_size(packed, size, &stated);
    if (status == QEX_OK) return stated;
    // For a container the bound is worked out from its size alone. A null pointer, a damaged
    // header, an unknown version and bytes that are no packed file all give 0.
    return status == QEX_ERROR_SIZE_UNKNOWN ? output_bound(size) : 0;
}

int qex_unpack(qex_context* context, const void* packed, size_t size, void* out, size_t capacity, size_t* written) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (!written || !bytes_given(packed, size) || !bytes_given(out, capacity)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the packed file, the output or its length");
    }
    *written = 0;
    const api_bytes bytes{static_cast<const uint8_t*>(packed), size};
    // A compact file states its length: too small a buffer is told before
    // any work.
    uint64_t stated = 0;
    // A failure of this call is passed over on purpose: jpeg_of_packed meets the same bytes and
    // sets the message. A container states no length, so its buffer is measured only after the
    // rebuild, in give_bytes.
    if (qex_unpacked_size(packed, size, &stated) == QEX_OK && stated > capacity) {
        *written = size_t(stated);
        return fail(*context, QEX_ERROR_TOO_SMALL,
                    "the output buffer holds " + std::to_string(capacity) + " bytes; the JPEG file has " +
                        std::to_string(stated));
    }
    unpacked_jpeg jpeg;
    const int status = jpeg_of_packed(*context, bytes, unpack_request{nullptr, false, context->settings.salvage}, jpeg);
    if (status != QEX_OK) return status;
    return give_bytes(*context, jpeg.jpeg, jpeg.size, out, capacity, written);
}

int qex_unpack_allocated(qex_context* context, const void* packed, size_t size, void** jpeg, size_t* jpeg_size) {
    // Cleared before any check, so after a failure the caller holds null and 0 instead of stale
    // values.
    if (jpeg) *jpeg = nullptr;
    if (jpeg_size) *jpeg_size = 0;
    unpacked_jpeg out;
    const int status = unpack_in_context(context, packed, size, jpeg && jpeg_size, out);
    if (status != QEX_OK) return status;
    // The converter's buffer is handed over as it is (the next conversion
    // makes a fresh one); any other is copied.
    uint8_t* bytes = out.jpeg && out.jpeg == converted_jpeg(context->engine.conversion)
                         ? take_converted_jpeg(context->engine.conversion)
                         : nullptr;
    // A file with embedded images takes this path, since it is rebuilt in context.rebuilt and not
    // in the converter's buffer. malloc is needed because qex_free_buffer releases the result with
    // free.
    if (!bytes && out.size) {
        bytes = static_cast<uint8_t*>(std::malloc(out.size));
        if (!bytes) return fail(*context, QEX_ERROR_OUT_OF_MEMORY, "no memory for the JPEG file");
        std::memcpy(bytes, out.jpeg, out.size);
    }
    *jpeg = bytes;
    *jpeg_size = out.size;
    return QEX_OK;
}

// For buffers of qex_unpack_allocated only; what qex_unpack_in_context returns belongs to the
// context.
void qex_free_buffer(void* buffer) { std::free(buffer); }

// Nothing is copied: the pointer leads into the context's memory, must not be freed, and is to be
// used before the context's next call.
int qex_unpack_in_context(qex_context* context, const void* packed, size_t size, const void** jpeg,
                          size_t* jpeg_size) {
    if (jpeg) *jpeg = nullptr;
    if (jpeg_size) *jpeg_size = 0;
    unpacked_jpeg out;
    const int status = unpack_in_context(context, packed, size, jpeg && jpeg_size, out);
    if (status != QEX_OK) return status;
    *jpeg = out.jpeg;
    *jpeg_size = out.size;
    return QEX_OK;
}

int qex_unpack_to(qex_context* context, const void* packed, size_t size, qex_write_function write, void* user,
                  uint64_t* written) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (written) *written = 0;
    if (!write || !bytes_given(packed, size)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the packed file or the write function");
    }
    write_drain to{write, user, 0, false};
    const jpeg_drain drain{take_written, &to};
    unpacked_jpeg jpeg;
    // With a drain the bytes leave as they are made, and the length and checksum of a compact file
    // are compared only at the end, so a failure may follow bytes already written. A file with
    // embedded images is rebuilt and checked first, then handed over in pieces of 1 MiB.
    const int status = jpeg_of_packed(*context, api_bytes{static_cast<const uint8_t*>(packed), size},
                                      unpack_request{&drain, true, context->settings.salvage}, jpeg);
    // Set on failure too: if the second 1 MiB piece is refused, it reads 1048576.
    if (written) *written = to.handed;
    // Goes before the status, because the conversion runs on after a refusal and can end in QEX_OK
    // while the caller has only part of the file.
    if (to.stopped) return fail(*context, QEX_ERROR_WRITE, "the write function stopped the unpack");
    return status;
}

uint64_t qex_pack_memory(const qex_context* context, const void* jpeg, size_t size) {
    // 0 means no answer, not that no memory is needed.
    if (!context || !jpeg) return 0;
    return pack_memory(context->settings, static_cast<const uint8_t*>(jpeg), size);
}

uint64_t qex_unpack_memory(const qex_context* context, const void* packed, size_t size) {
    if (!context || !packed) return 0;
    size_t container = 0;
    size_t jpeg = 0;
    // Sizes that cannot be read come back as 0, which leaves only the packed file in the sum. A
    // plain container counts as its own JPEG size, so one of 4 MB gives 4 + 4 + 2 * 4 = 16 MB.
    stated_sizes(api_bytes{static_cast<const uint8_t*>(packed), size}, largest_input_for(context->settings.memory_limit),
                 container, jpeg);
    // The JPEG file in the converter's buffer and in the helpers' parts of
    // it; a caller's buffer (qex_unpack's) comes on top.
    return uint64_t(size) + container + 2 * uint64_t(jpeg);
}

uint64_t qex_inspect_memory(const qex_context* context, const void* data, size_t size) {
    if (!context || !data) return 0;
    const api_bytes bytes{static_cast<const uint8_t*>(data), size};
    // A JPEG file is packed as qex_pack packs it.
    if (!is_packed_file(bytes)) return qex_pack_memory(context, data, size);
    size_t container = 0;
    size_t jpeg = 0;
    // The same sum as in qex_unpack_memory, since a packed file is inspected by way of its
    // container and JPEG file.
    stated_sizes(bytes, largest_input_for(context->settings.memory_limit), container, jpeg);
    return uint64_t(size) + container + 2 * uint64_t(jpeg);
}

// The same figure caps the band's room in pack_memory's estimate for a compact file.
uint64_t qex_helper_memory(void) { return band_room_bound; }

int qex_inspect(qex_context* context, const void* data, size_t size, qex_info* info) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (!info || !bytes_given(data, size)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the bytes or the record");
    }
    // Gives an empty input a pointer that is not null; the size stays 0. It is static so that its
    // address outlives the call.
    static const uint8_t none = 0;
    return inspect_bytes(*context, api_bytes{data ? static_cast<const uint8_t*>(data) : &none, size}, *info);
}

int qex_list(qex_context* context, const void* data, size_t size, qex_listing* listing) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (!listing || !bytes_given(data, size)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the bytes or the record");
    }
    // As in qex_inspect: null with size 0 becomes an empty range at a real address.
    static const uint8_t none = 0;
    return list_bytes(*context, api_bytes{data ? static_cast<const uint8_t*>(data) : &none, size}, *listing);
}

}  // extern "C"
