/* libqex: packs JPEG files into compact files that give them back byte for
 * byte, and unpacks them.
 *
 * A program makes a context, sets its parameters and calls qex_pack and
 * qex_unpack with buffers of its own. A context owns every buffer, helper
 * thread and table a call uses and is used by one thread at a time; several
 * contexts work at once on different threads. No call prints, exits, aborts
 * or reads the environment. Every call that can fail returns QEX_OK (0) or a
 * status code (qex_status); qex_error_message gives the words of the last
 * failure of a context.
 *
 * The packed file: a compact file (the default: the JPEG file's coefficients
 * through a context model and an arithmetic coder, the rest through zstd,
 * with the JPEG file's length and XXH3-64 checksum), or a plain coefficient
 * container (no checksum). Both keep decoding, byte for byte, with every
 * later version of the library.
 *
 * The header is C99 and C++. See qex(3). */
#ifndef QEX_H
#define QEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QEX_API __attribute__((visibility("default")))
#else
#define QEX_API
#endif

#define QEX_VERSION_MAJOR 0
#define QEX_VERSION_MINOR 1
#define QEX_VERSION_PATCH 0

/* The library's version as text, "0.1.0". */
QEX_API const char* qex_version(void);

/* What a call gives back. */
typedef enum qex_status {
    QEX_OK = 0,
    QEX_ERROR_ARGUMENT = 1,       /* a null pointer, an unknown parameter, a value out of range */
    QEX_ERROR_OUT_OF_MEMORY = 2,  /* memory could not be had */
    QEX_ERROR_TOO_SMALL = 3,      /* the output buffer is too small: *written holds the size needed */
    QEX_ERROR_TOO_LARGE = 4,      /* the input, or what it gives, exceeds the memory limit */
    QEX_ERROR_NOT_JPEG = 5,       /* qex_pack: no JPEG file (no start-of-image marker) */
    QEX_ERROR_ALREADY_PACKED = 6, /* qex_pack: the input is a packed file */
    QEX_ERROR_NOT_PACKED = 7,     /* the input is no packed file (a JPEG file, other bytes) */
    QEX_ERROR_VERSION = 8,        /* a packed file of a format version this library does not read */
    QEX_ERROR_DAMAGED = 9,        /* a packed file that does not decode, convert or match its checksum */
    QEX_ERROR_SALVAGEABLE = 10,   /* damaged, but QEX_PARAM_SALVAGE would give the image made of what
                                     could be read */
    QEX_ERROR_SIZE_UNKNOWN = 11,  /* qex_unpacked_size: a plain container states no length */
    QEX_ERROR_WRITE = 12,         /* the write callback asked to stop */
    QEX_ERROR_PROOF = 13,         /* qex_pack: the packed file did not give the JPEG file back */
    QEX_ERROR_READ = 14           /* the read function failed */
} qex_status;

/* A constant phrase for a status ("output buffer too small"); for unknown
 * codes "unknown status". */
QEX_API const char* qex_status_name(int status);

typedef struct qex_context qex_context;

/* A context with every parameter at its default; null when memory cannot be
 * had. */
QEX_API qex_context* qex_create_context(void);

/* Ends the context's helper threads and frees all it holds; null is
 * ignored. */
QEX_API void qex_free_context(qex_context* context);

/* Starts the helper threads of the context's calls now, one fewer than
 * QEX_PARAM_THREADS, and no thread after them: every later call works on
 * those and on the calling thread (compact files' bands on the calling
 * thread alone). For a process that forbids itself to start threads once it
 * is set up (a seccomp filter), as unqex(1) does. */
QEX_API int qex_start_threads(qex_context* context);

/* Gives back the memory a context keeps from one call to the next (it grows
 * to the largest file seen); the next call makes it again. */
QEX_API void qex_trim_context(qex_context* context);

/* The parameters of a context. Value 0 sets any of them back to its
 * default. */
typedef enum qex_parameter {
    /* Threads one call uses, the calling thread included: 1 to 64; the
     * default (0) is one per core. The bytes written do not depend on it. */
    QEX_PARAM_THREADS = 1,
    /* Bytes of memory one call may take; the input and the
     * output of a conversion take at most half of it each (and at most
     * 2^31 - 1 bytes). Default: a quarter of the memory available to the
     * process (its control group's limit where lower), 1 to 4 GiB. */
    QEX_PARAM_MEMORY_LIMIT = 2,
    /* The compression level of compact files: QEX_LEVEL_MIN (fastest) to
     * QEX_LEVEL_MAX (smallest), QEX_LEVEL_DEFAULT by default. The file states
     * its level; every level is read. */
    QEX_PARAM_LEVEL = 3,
    /* The form qex_pack writes: QEX_FORM_COMPACT (the default) or
     * QEX_FORM_CONTAINER. */
    QEX_PARAM_FORM = 4,
    /* 1: a damaged plain container that still gives an image (cut inside its
     * coefficients) unpacks to that image, with a warning
     * (qex_warning_message); 0 (the default): it fails with
     * QEX_ERROR_SALVAGEABLE. A compact file must always match its checksum. */
    QEX_PARAM_SALVAGE = 5,
    /* 1: Huffman tables that a container uses but does not define are the
     * ones the context's previous conversion defined (the batch filter's
     * behaviour across the segments of a stream); 0 (the default): such a
     * container fails, whatever came before. */
    QEX_PARAM_CARRY_TABLES = 6,
    /* What qex_pack makes of JPEG images that a JPEG file holds at places
     * its structure states (an EXIF, JFIF extension or Photoshop thumbnail,
     * the images of a multi-picture file, JPEG files right after its end):
     * QEX_EMBEDDED_PACKED (the default) packs each where it packs smaller,
     * in a compact file of format version 3; QEX_EMBEDDED_ALONE packs the
     * file alone (format version 2, as libraries before version 0.2 read). */
    QEX_PARAM_EMBEDDED = 7,
    /* Bytes of memory a stream coder (qex_start_compressing,
     * qex_start_decompressing) holds at most, all its threads together,
     * whatever the stream's length: 16 MiB to 2^40; 256 MiB by default
     * (QEX_STREAM_MEMORY_DEFAULT). */
    QEX_PARAM_STREAM_MEMORY = 8
} qex_parameter;

#define QEX_STREAM_MEMORY_DEFAULT ((uint64_t)256 << 20)

#define QEX_FORM_COMPACT 1
#define QEX_FORM_CONTAINER 2
#define QEX_EMBEDDED_PACKED 1
#define QEX_EMBEDDED_ALONE 2

#define QEX_LEVEL_MIN 1
#define QEX_LEVEL_MAX 9
#define QEX_LEVEL_DEFAULT 5

/* `parameter` is one of qex_parameter (an int, so that any number a caller
 * passes is well defined). Sets a parameter; QEX_ERROR_ARGUMENT, with the context unchanged, for an
 * unknown parameter or a value outside its bounds. */
QEX_API int qex_set_parameter(qex_context* context, int parameter, int64_t value);

/* The value in force (defaults as they apply: threads as the number used). */
QEX_API int qex_get_parameter(const qex_context* context, int parameter, int64_t* value);

/* The least and the largest value a parameter takes besides 0. */
QEX_API int qex_parameter_bounds(int parameter, int64_t* lowest, int64_t* highest);

/* The words of the context's last failure, as the qex command prints them
 * ("" after a call that succeeded); valid until the context's next call. */
QEX_API const char* qex_error_message(const qex_context* context);

/* A warning of the last call that succeeded, "" when none: a salvaged image,
 * or why pack kept some of the file as raw bytes. */
QEX_API const char* qex_warning_message(const qex_context* context);

/* 1 when the bytes start like a packed file of any version (told apart from
 * a JPEG file by its first bytes), else 0. */
QEX_API int qex_is_packed(const void* data, size_t size);

/* Room for the compact file of any JPEG file of `jpeg_size` bytes that the
 * corpus of real files holds with a wide margin: the jpeg_size plus a
 * quarter plus 64 KiB. A plain container (QEX_FORM_CONTAINER) can be far
 * larger than its JPEG file: qex_pack then reports the size it needs. */
QEX_API size_t qex_pack_bound(size_t jpeg_size);

/* Packs a JPEG file into `out` (room for `capacity` bytes) in the form of
 * the context and proves, before it returns, that the packed file gives the
 * JPEG file back byte for byte; *written is its length. A file the packer
 * cannot read as a frame with its scans is kept whole, so every JPEG file
 * packs unless it is too large. With too little room: QEX_ERROR_TOO_SMALL,
 * *written the length needed, nothing written to `out`. */
QEX_API int qex_pack(qex_context* context, const void* jpeg, size_t jpeg_size, void* out, size_t capacity,
                     size_t* written);

/* Takes the bytes of a packed file or of a JPEG file in order, a piece at a
 * time; returns 0 to go on, anything else to stop the call. */
typedef int (*qex_write_function)(void* user, const void* bytes, size_t count);

/* Packs and proves as qex_pack does, then hands the packed file to `write`
 * (no room to size beforehand: a plain container can be far larger than its
 * JPEG file); *written (may be null) is the bytes handed. */
QEX_API int qex_pack_to(qex_context* context, const void* jpeg, size_t jpeg_size, qex_write_function write,
                        void* user, uint64_t* written);

/* What the context's last successful qex_pack found (zeros before one). */
typedef struct qex_pack_info {
    uint64_t container_size;  /* the proven container's length */
    int whole_file;           /* the container keeps the JPEG file whole (no frame with scans it reads) */
    int cut_short;            /* the JPEG file is cut short: its end is kept as it is */
    int whole_for_memory;     /* kept whole because a container of its coefficients would exceed
                                 the memory limit */
    uint64_t memory_needed;   /* then: a memory limit under which its container fits */
    const char* why;          /* the packer's reason for what it kept whole or as raw bytes, "" for
                                 none; valid until the context's next call */
    uint64_t pack_memory;     /* then: what the pack of its coefficients takes (qex_pack_memory
                                 under such a limit) */
} qex_pack_info;

QEX_API int qex_last_pack_info(const qex_context* context, qex_pack_info* info);

/* The length of the JPEG file that a compact file states, read from its
 * header alone. QEX_ERROR_SIZE_UNKNOWN for a plain container, which states
 * none (qex_unpack then reports the size it needs). */
QEX_API int qex_unpacked_size(const void* packed, size_t size, uint64_t* jpeg_size);

/* Room that holds the JPEG file of a packed file: the length a compact file
 * states; for a plain container the most a conversion may write for it
 * (four times its size and 1 MiB). 0 for bytes that are no packed file. */
QEX_API uint64_t qex_unpack_bound(const void* packed, size_t size);

/* Unpacks the JPEG file of a packed file into `out` (room for `capacity`
 * bytes); *written is its length. A compact file's JPEG file is checked
 * against the length and checksum it states. With too little room:
 * QEX_ERROR_TOO_SMALL, *written the length needed, nothing written. */
QEX_API int qex_unpack(qex_context* context, const void* packed, size_t size, void* out, size_t capacity,
                       size_t* written);

/* Unpacks as qex_unpack does into a buffer the call makes: *jpeg holds the
 * JPEG file of *jpeg_size bytes (null for none) and is the caller's, freed
 * with qex_free_buffer. The buffer the file was made in is handed over, not
 * copied. */
QEX_API int qex_unpack_allocated(qex_context* context, const void* packed, size_t size, void** jpeg,
                                 size_t* jpeg_size);

/* Frees a buffer a call handed over; null is ignored. */
QEX_API void qex_free_buffer(void* buffer);

/* Unpacks as qex_unpack does, into the context's own memory: *jpeg points
 * at the JPEG file of *jpeg_size bytes, valid until the context's next call
 * (for a caller that writes it out at once: no room to size, no copy). */
QEX_API int qex_unpack_in_context(qex_context* context, const void* packed, size_t size, const void** jpeg,
                                  size_t* jpeg_size);

/* Unpacks, handing the JPEG file to `write` a piece at a time as it is
 * made (a window of 1 MiB; a file that was cut short comes whole at the
 * end), without holding it whole; *written (may be null) is
 * the bytes handed. The checksum of a compact file can only be checked at
 * the end: the bytes are the JPEG file once the call returns QEX_OK, and a
 * failure may come after some were handed. */
QEX_API int qex_unpack_to(qex_context* context, const void* packed, size_t size, qex_write_function write,
                          void* user, uint64_t* written);

/* How much memory qex_pack, qex_unpack or qex_inspect (and qex_list) of
 * these bytes takes in the context, the input's bytes included, on one
 * thread, judged from their headers before any work: for a program that
 * runs several at once within a budget. The buffer a caller hands
 * qex_unpack comes on top (qex_unpack_allocated hands over the one counted).
 * A JPEG file is inspected as qex_pack packs it; a container larger than
 * the memory limit allows is not made (the file is kept whole). 0 for null
 * pointers. */
QEX_API uint64_t qex_pack_memory(const qex_context* context, const void* jpeg, size_t size);
QEX_API uint64_t qex_unpack_memory(const qex_context* context, const void* packed, size_t size);
QEX_API uint64_t qex_inspect_memory(const qex_context* context, const void* data, size_t size);

/* The most that each thread of a call beyond the first adds to those
 * estimates (its room to decode a compact file's bands into). */
QEX_API uint64_t qex_helper_memory(void);

/* Inspection: what the qex command's "info" shows of a JPEG file or a packed
 * file. */
typedef enum qex_kind {
    QEX_KIND_UNKNOWN = 0,    /* bytes that are no packed file the library reads */
    QEX_KIND_JPEG = 1,       /* a JPEG file (or other bytes that are no packed file) */
    QEX_KIND_COMPACT = 2,    /* a compact file */
    QEX_KIND_CONTAINER = 3   /* a plain container */
} qex_kind;

typedef struct qex_component_info {
    int id;
    int h_sampling;
    int v_sampling;
    int quant_table;
    int blocks_per_row;  /* blocks that hold the image */
    int block_rows;
    int64_t block_count; /* with the padding blocks of the last MCUs */
} qex_component_info;

typedef struct qex_scan_info {
    int readable;  /* 0: the scan header could not be read, nothing else is set */
    int component_count;
    int component_ids[4];
    int spectral_start;
    int spectral_end;
    int approx_high;
    int approx_low;
    int restart_interval;       /* in force for the scan, 0 for none */
    int extra_restart_markers;  /* restart markers beyond the scan's last unit */
} qex_scan_info;

/* A JPEG image inside a JPEG file. */
typedef struct qex_embedded_info {
    uint64_t offset;       /* in the JPEG file */
    uint64_t size;
    uint64_t packed_size;  /* of its packed file (0: the same bytes as an image before it); 0 for a JPEG file's */
    const char* kind;      /* "EXIF thumbnail", "multi-picture image", "image after the end", ... */
} qex_embedded_info;

typedef struct qex_info {
    int kind;              /* qex_kind */
    uint64_t input_size;
    /* A packed file: its form's format version (a compact file's, or the
     * container's for a plain one); a JPEG file: 0. */
    int format_version;
    /* Whether the packed file's container could be had; if not, problem says
     * why and nothing below the form is set. */
    int container_readable;
    /* A compact file's header: the level and coefficient model it was made
     * with (level 0 for format version 1), the JPEG file's length and
     * XXH3-64, the container's length, its bands and the other parts (the
     * skeleton). */
    int level;
    const char* model_name;  /* "" for other kinds */
    int has_checksum;
    uint64_t jpeg_size;
    uint64_t checksum;
    uint64_t container_size;  /* a JPEG file's: the container it packs into */
    uint32_t band_count;
    uint64_t band_bytes;
    uint32_t skeleton_size;
    uint32_t skeleton_packed_size;
    /* The container's layout: readable, or why not (layout_problem). */
    int layout_readable;
    const char* layout_problem;
    int container_version;
    int whole_file;  /* the container keeps the JPEG file whole: no frame is described */
    /* The image: the frame (frame_marker 0: none found), its components and
     * scans, other segments' names ("APP0 COM"). */
    int has_image;   /* the frame and scans below are set */
    int frame_marker;
    const char* frame_name;  /* "baseline (SOF0)" */
    int frame_readable;
    const char* frame_problem;
    int precision;
    int width;
    int height;
    int component_count;
    qex_component_info components[4];
    size_t scan_count;
    const qex_scan_info* scans;
    const char* other_segments;
    int has_padding_bit;
    int padding_bit;        /* -1: not stored (1) */
    int has_trailing_size;
    uint64_t trailing_size; /* bytes after the end of the image */
    /* What the container records beyond the plain layout, one phrase each,
     * and why data were kept as raw bytes ("" when none). */
    size_t recorded_count;
    const char* const* recorded;
    const char* why;
    /* The verdict: a JPEG file packs into a container that rebuilds it
     * exactly (container_size); a packed file's container converts
     * (converts) to a JPEG file of rebuilt_size bytes that matches what the
     * file states (works). Or why not: problem (the converter's words when
     * the container did not convert). */
    int converts;
    int works;
    uint64_t rebuilt_size;
    const char* problem;
    /* A compact file of format version 3: the JPEG images it holds beside
     * the file's own, packed on their own (the fields above describe the
     * file with their bytes set to zero, whose container it holds). A JPEG
     * file: the images the finder sees in it. */
    size_t embedded_count;
    const struct qex_embedded_info* embedded;
    /* A JPEG file that packs: the length of the packed file qex_pack writes
     * in the context's form and level (proven as qex_pack proves it); 0
     * for other kinds. */
    uint64_t packed_size;
} qex_info;

/* Fills `info` with what the bytes are: a packed file is converted through
 * its container (to check it and show it), a JPEG file packed and proven as
 * qex_pack packs it. QEX_OK when the file packs (a JPEG file) or converts to
 * the JPEG file it states (a packed file); otherwise the status of the
 * failure, `info` holding what could be read and `problem` the reason (the
 * converter's words when the container does not convert; qex_error_message
 * has them as qex_unpack gives them). The record's pointers point into the
 * context, valid until its next call. */
QEX_API int qex_inspect(qex_context* context, const void* data, size_t size, qex_info* info);

/* Listing: what the qex command's "list" shows of a file, found with less
 * work than qex_inspect: a compact file is read from its header and its
 * other parts alone (its bands are not decoded), a plain container is
 * converted (for its JPEG file's length), a JPEG file is packed and proven
 * as qex_pack packs it in the context's form and level. */
typedef struct qex_listing {
    int kind;               /* QEX_KIND_COMPACT, QEX_KIND_CONTAINER or QEX_KIND_JPEG */
    uint64_t input_size;
    uint64_t packed_size;   /* the input's length, or for a JPEG file what qex_pack writes */
    uint64_t jpeg_size;     /* stated by a compact file, rebuilt from a container, or the input's */
    /* The packed file's format version (a JPEG file: the newest of the
     * context's form) and a compact file's level (0 for format version 1;
     * a JPEG file: the context's level; 0 for a container). */
    int format_version;
    int level;
    int whole_file;         /* the container keeps the JPEG file whole */
    int cut_short;          /* the JPEG file is cut short: its end is kept as it is */
    /* What the container records beyond the plain layout: a word or two per
     * fact for a table ("whole file", "cut short, raw scans 2,3", "gaps",
     * "end-of-band rule"; "" for none), and the phrases of qex_info's
     * recorded. */
    const char* recorded_short;
    size_t recorded_count;
    const char* const* recorded;
    const char* why;        /* a JPEG file: the packer's reason for what it kept whole or raw, else "" */
    /* A compact file of format version 3: the JPEG images it holds beside
     * the file's own (the fields above but the lengths and the version are
     * of the file with their bytes set to zero). */
    size_t embedded_count;
} qex_listing;

/* Fills `listing`. QEX_OK, or the status of the failure with its words in
 * qex_error_message (nothing of the record to be used). The record's
 * pointers point into the context, valid until its next call. */
QEX_API int qex_list(qex_context* context, const void* data, size_t size, qex_listing* listing);

/* Streams: any bytes compressed into a qex stream, and qex streams
 * decompressed, as zstd's streaming calls do. A qex stream is cut into chunks
 * of about 8 MiB that are coded on the context's threads at once, each with
 * its XXH3-64 checksum, and ends with a mark stating the total length and
 * checksum; every JPEG file found in a chunk (a tar member, a stored zip
 * entry, a PDF image, files one after another) is packed as qex_pack packs
 * it and proven, at the context's level, the other bytes go through zstd.
 * A stream coder takes the context's parameters when it starts (threads,
 * QEX_PARAM_LEVEL, QEX_PARAM_STREAM_MEMORY) and is then used on its own, by
 * one thread at a time: the bytes are pushed in any pieces, and `write`
 * gets the output in order, on the pushing thread, within qex_stream_push
 * and qex_stream_finish; output begins long before the input ends. A
 * stream's output does not depend on the threads or the pieces. Streams
 * concatenated decompress to their contents concatenated; a stream that
 * ends before its end mark, or a chunk that does not match its checksums,
 * fails (QEX_ERROR_DAMAGED, the message naming the chunk and its place): the
 * chunks before it have been written. */
typedef struct qex_stream qex_stream;

/* A compressor or a decompressor writing to `write`; null when the context
 * or `write` is null, or memory or threads cannot be had. */
QEX_API qex_stream* qex_start_compressing(const qex_context* context, qex_write_function write, void* user);
QEX_API qex_stream* qex_start_decompressing(const qex_context* context, qex_write_function write, void* user);

/* Takes the next bytes; may write output. After a failure every call
 * returns it again. QEX_ERROR_WRITE when the write function asked to stop. */
QEX_API int qex_stream_push(qex_stream* stream, const void* data, size_t size);

/* The input has ended: writes the rest (a compressor, its end mark; a
 * decompressor fails unless the last stream ended with its end mark). */
QEX_API int qex_stream_finish(qex_stream* stream);

/* 1 when the bytes start like a qex stream (its magic), else 0. */
QEX_API int qex_is_stream(const void* data, size_t size);

/* The words of the stream's failure, "" when none; valid while it lives. */
QEX_API const char* qex_stream_error_message(const qex_stream* stream);

/* The bytes the stream took in and gave out so far. */
QEX_API int qex_stream_sizes(const qex_stream* stream, uint64_t* taken, uint64_t* given);

/* Ends the stream (finished or not: one not finished has written no end
 * mark) and frees it; null is ignored. */
QEX_API void qex_free_stream(qex_stream* stream);

/* A survey: what the qex command's "list" and "info" show of qex streams
 * (one, or several one after another), read from their records alone, as
 * zstd -l reads frames: each stream's header, each chunk's header and table
 * of JPEG files, each end mark, whose counts of chunks and bytes are checked
 * against the chunks. No chunk is decoded and no checksum of the contents
 * is checked (a decompressor does). */
typedef struct qex_stream_survey {
    uint64_t stream_size;        /* bytes of the streams: the input's length (0 when the survey fails) */
    uint64_t contents_size;      /* bytes they decompress to */
    uint32_t streams;            /* streams one after another, each ended by its end mark */
    int format_version;          /* the first stream's */
    uint64_t chunk_size_limit;   /* the most contents a chunk may have, the largest any header allows */
    uint64_t chunks;
    uint64_t largest_chunk;      /* bytes of the contents of the largest chunk */
    uint64_t jpeg_files;         /* JPEG files the chunks' tables state, packed, repeats included */
    uint64_t jpeg_repeats;       /* of them, those the same as an earlier one of their chunk (no compact
                                    file of their own) */
    uint64_t jpeg_bytes;         /* the bytes of all of them */
    uint64_t jpeg_packed_bytes;  /* the bytes of their compact files */
    /* A survey that fails: the counts above are of the whole chunks and
     * streams before the record that fails, and this is where it is. */
    int cut_short;               /* 1: the input ends inside that record (or before a stream's end
                                    mark); 0: the record is damaged, or no qex stream's */
    uint64_t problem_chunk;      /* the record's chunk, counted from 1 over all the streams; 0 when it
                                    is none of a chunk's (a stream's header, a record's kind, an end mark) */
    uint64_t problem_offset;     /* the byte of the input where the record starts */
    const char* problem;         /* the words, as qex_error_message gives them; "" when none */
} qex_stream_survey;

/* Reads up to `size` bytes at `offset` of an input into `buffer`, *got the
 * bytes read: fewer than `size` only at the input's end. Returns 0, or
 * anything else when the input cannot be read. */
typedef int (*qex_read_function)(void* user, uint64_t offset, void* buffer, size_t size, size_t* got);

/* Surveys the qex streams of `size` bytes at `data` (null when 0). QEX_OK
 * when they are streams one after another, each ended by its end mark, and
 * nothing after; QEX_ERROR_NOT_PACKED when the input does not start with a
 * qex stream's header this library reads; QEX_ERROR_DAMAGED for a damaged
 * record, bytes after a stream that start no other, or a stream cut short;
 * `survey` then holds the place and the words (in qex_error_message too).
 * The record's pointers point into the context, valid until its next
 * call. */
QEX_API int qex_survey_stream(qex_context* context, const void* data, size_t size, qex_stream_survey* survey);

/* Surveys as qex_survey_stream does an input read through `read` from its
 * offset 0 to its end, where it lies, never whole: the reads go forward,
 * each of at most 768 KiB (a chunk's table), and skip the chunks' bodies.
 * QEX_ERROR_READ when `read` fails. */
QEX_API int qex_survey_stream_from(qex_context* context, qex_read_function read, void* user,
                                   qex_stream_survey* survey);

#ifdef __cplusplus
}
#endif

#endif
