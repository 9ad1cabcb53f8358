// The qex stream as a whole: round trips of mixed streams on one and several
// threads, pushed at once or in small pieces; the JPEG files in them coded
// by the model; damaged, cut and concatenated streams; hostile inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "stream/stream_format.h"
#include "stream/stream_survey.h"
#include "stream_fixtures.h"
#include "support/status_checks.h"

namespace {

// The maker is a function pointer, so an input is built only when its case runs. has_jpegs tells
// whether the compressor must pack at least one JPEG file or none at all.
struct mixed_case {
    const char* name;
    std::vector<uint8_t> (*make)();
    bool has_jpegs;
};

std::vector<uint8_t> empty_stream() { return {}; }
std::vector<uint8_t> one_byte() { return {0x42}; }
std::vector<uint8_t> text_only() { return make_text(300000, 1); }
std::vector<uint8_t> noise_only() { return make_noise(200000, 2); }
std::vector<uint8_t> one_photo() { return make_photo(160, 120, 3); }
// The 70000 bytes of text alone exceed the 65536-byte chunk target of small_chunks, and the second
// photo is progressive. The damage and survey tests use this stream too, for its several kinds of
// contents.
std::vector<uint8_t> photos_and_text() {
    std::vector<uint8_t> s = make_text(5000, 4);
    append(s, make_photo(200, 150, 5));
    append(s, make_text(70000, 6));
    append(s, make_photo(96, 64, 7, true));
    append(s, make_noise(3000, 8));
    append(s, make_photo(120, 90, 9));
    return s;
}
// Files one after another, as cat makes them.
std::vector<uint8_t> concatenated_photos() {
    // Widths run from 160 to 240 in steps of 16 and seeds from 10 to 15, so no photo is a copy of
    // another and each has to be packed for itself.
    std::vector<uint8_t> s;
    for (uint32_t i = 0; i < 6; ++i) append(s, make_photo(160 + 16 * int(i), 120, 10 + i));
    return s;
}
// A photo much larger than a chunk's target, so that its chunk grows.
std::vector<uint8_t> photo_larger_than_a_chunk() {
    // The text stops 5536 bytes short of the 65536-byte chunk target, so the photo begins near the
    // end of what the first chunk would hold.
    std::vector<uint8_t> s = make_text(60000, 11);
    append(s, make_photo(640, 480, 12));
    append(s, make_text(1000, 13));
    return s;
}
// A JPEG file without its end, then other bytes: no JPEG file to pack.
std::vector<uint8_t> photo_cut_short() {
    std::vector<uint8_t> photo = make_photo(100, 80, 14);
    photo.resize(photo.size() / 2);
    std::vector<uint8_t> s = make_text(1000, 15);
    append(s, photo);
    return s;
}
// A photo whose start-of-image marker is in the last bytes of a push.
std::vector<uint8_t> start_marker_repeated() {
    std::vector<uint8_t> s;
    // This puts 300000 bytes that look like the start of a JPEG file, over and over, before a
    // single real one. The case expects a packed file, so the search must get past all the false
    // starts.
    for (int i = 0; i < 100000; ++i) s.insert(s.end(), {0xFF, 0xD8, 0xFF});
    append(s, make_photo(64, 64, 16));
    return s;
}

// A JPEG file with two thumbnails and one with an image after its end (the
// embedded fuzzer's seeds), between other bytes: each packed with its images.
std::vector<uint8_t> photos_with_embedded_images() {
    std::vector<uint8_t> s = make_text(3000, 17);
    for (const char* name : {"twice.jpg", "appended.jpg"}) {
        // The seeds are read from the source tree when the case runs; a file that cannot be opened
        // adds no bytes.
        std::ifstream in(std::string(QEX_SOURCE_DIR) + "/fuzz/seeds/embedded_fuzz/" + name, std::ios::binary);
        append(s, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        append(s, make_text(500, 18));
    }
    return s;
}

// photo_cut_short is the case that holds JPEG data and yet expects no packed file: half a photo
// has to travel as ordinary bytes.
const mixed_case mixed_cases[] = {
    {"empty", empty_stream, false},
    {"one_byte", one_byte, false},
    {"text", text_only, false},
    {"noise", noise_only, false},
    {"one_photo", one_photo, true},
    {"photos_and_text", photos_and_text, true},
    {"concatenated_photos", concatenated_photos, true},
    {"photo_larger_than_a_chunk", photo_larger_than_a_chunk, true},
    {"photo_cut_short", photo_cut_short, false},
    {"start_marker_repeated", start_marker_repeated, true},
    {"photos_with_embedded_images", photos_with_embedded_images, true},
};

TEST(StreamRoundTrip, MixedStreamsOnOneAndFourThreadsAtOnceAndInPieces) {
    for (const mixed_case& c : mixed_cases) {
        const std::vector<uint8_t> input = c.make();
        // Holds the output of the first run, one thread with everything pushed at once; the runs
        // with other threads and pieces are compared with it.
        std::vector<uint8_t> first;
        for (int32_t threads : {1, 4}) {
            for (size_t piece : {size_t(0), size_t(1000), size_t(7)}) {
                // Above 400000 bytes, pieces of 7 would mean more than 57000 pushes to the
                // compressor in each run, so such inputs are tried with the other two sizes only.
                if (piece == 7 && input.size() > 400000) continue;
                SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads) + " piece " +
                             std::to_string(piece));
                const coded_run packed = compress_all(input, small_chunks(threads), piece);
                ASSERT_EQ(packed.status, status_ok) << packed.message;
                // The bytes depend neither on threads nor on pieces.
                if (first.empty()) first = packed.output;
                EXPECT_EQ(packed.output, first);
                EXPECT_EQ(packed.counts.raw_bytes, input.size());
                // Comparing the two truth values checks both directions: a missed photo fails, and
                // so does a JPEG file reported in text or noise.
                EXPECT_EQ(packed.counts.jpegs_packed > 0, c.has_jpegs);
                // The same piece size now cuts the coded stream, so records arrive split at
                // arbitrary bytes and the decompressor has to join them.
                const coded_run unpacked = decompress_all(packed.output, small_chunks(threads), piece);
                ASSERT_EQ(unpacked.status, status_ok) << unpacked.message;
                EXPECT_TRUE(unpacked.output == input);
            }
        }
    }
}

TEST(StreamRoundTrip, JpegFilesAreSmallerThanZstdMakesThem) {
    const std::vector<uint8_t> input = concatenated_photos();
    stream_settings with = small_chunks(2);
    stream_settings without = with;
    // Only the search for JPEG files differs between the two runs, so the difference in size comes
    // from packing them.
    without.find_jpegs = false;
    const coded_run a = compress_all(input, with);
    const coded_run b = compress_all(input, without);
    ASSERT_EQ(a.status, status_ok);
    ASSERT_EQ(b.status, status_ok);
    EXPECT_EQ(a.counts.jpegs_packed, 6u);
    // Packing has to save more than a tenth: against 100000 bytes without it, the output must stay
    // below 90000.
    EXPECT_LT(a.output.size(), b.output.size() * 9 / 10);
    EXPECT_EQ(decompress_all(b.output, without).output, input);
}

// A photo and copies of it: exact copies refer to the packed file, even where
// zstd would code them in a few bytes; copies that differ in a byte of their
// header are coded where zstd finds them cheap, and the chunk goes to zstd
// whole (packing the photo would cut their original out of zstd's reach).
TEST(StreamRoundTrip, CopiesOfAPhotoCostNextToNothing) {
    const std::vector<uint8_t> photo = make_photo(200, 150, 21);
    std::vector<uint8_t> edited = photo;
    // In a JFIF file the name follows the start marker, the APP0 marker and a length, two bytes
    // each, hence offset 6. The check makes sure that byte 15 really is the low byte of the
    // horizontal density before it is changed.
    ASSERT_EQ(std::memcmp(edited.data() + 6, "JFIF", 4), 0);
    edited[15] ^= 1;  // the horizontal density
    struct copies_case {
        const char* name;
        // Pointers to the two vectors above, so the same photo can be listed repeatedly without
        // being copied.
        std::vector<const std::vector<uint8_t>*> files;
        uint64_t packed;  // JPEG files the chunk's table holds
    };
    const copies_case cases[] = {
        {"exact", {&photo, &photo, &photo}, 3},
        {"edited", {&photo, &edited, &edited}, 0},
    };
    for (const copies_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> input;
        for (const std::vector<uint8_t>* file : c.files) {
            append(input, *file);
            // The seed is the input's length so far, which grows with every append, so the text
            // after each file is different and only the photos repeat.
            append(input, make_text(2000, uint32_t(input.size())));
        }
        const stream_settings with;  // one chunk holds them all
        stream_settings without;
        without.find_jpegs = false;
        const coded_run a = compress_all(input, with);
        const coded_run b = compress_all(input, without);
        ASSERT_EQ(a.status, status_ok) << a.message;
        EXPECT_EQ(a.counts.jpegs_packed, c.packed);
        EXPECT_EQ(a.counts.chunks, 1u);
        // Exact copies must beat plain zstd by more than a tenth of one photo. For edited copies
        // nothing is packed, and looking for JPEG files may cost at most 64 bytes over not
        // looking.
        if (c.packed) EXPECT_LT(a.output.size() + photo.size() / 10, b.output.size());
        else EXPECT_LE(a.output.size(), b.output.size() + 64);
        EXPECT_TRUE(decompress_all(a.output, with).output == input);
    }
}

TEST(StreamRoundTrip, ConcatenatedStreamsGiveTheirContentsConcatenated) {
    const std::vector<uint8_t> one = photos_and_text();
    const std::vector<uint8_t> two = make_text(10000, 20);
    std::vector<uint8_t> both = compress_all(one, small_chunks(1)).output;
    append(both, compress_all(two, small_chunks(1)).output);
    // The last stream has no contents but still has its own records, so the decompressor must
    // accept a stream that adds nothing to the output.
    append(both, compress_all({}, small_chunks(1)).output);
    const coded_run run = decompress_all(both, small_chunks(3));
    ASSERT_EQ(run.status, status_ok) << run.message;
    std::vector<uint8_t> expected = one;
    append(expected, two);
    EXPECT_TRUE(run.output == expected);
}

TEST(StreamDamage, EveryCutIsAnErrorNeverAShortStreamPassedAsGood) {
    const std::vector<uint8_t> input = photos_and_text();
    const std::vector<uint8_t> packed = compress_all(input, small_chunks(1)).output;
    // The step grows with the position: every length up to 50 is tried, then 52, 54 and so on,
    // with steps of 3 from 100. The first records are covered densely without decoding the stream
    // once for each of its bytes.
    for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 50) {
        const coded_run run = decompress_all(std::vector<uint8_t>(packed.begin(), packed.begin() + ptrdiff_t(cut)),
                                             small_chunks(2));
        EXPECT_NE(run.status, status_ok) << "cut at " << cut;
        EXPECT_FALSE(run.message.empty());
        // What was written is the start of the contents, whole chunks.
        EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), input.begin()));
    }
    // The growing step can jump over the longest possible cut, so the stream that lacks just its
    // last byte is tried separately, with the exact status and wording.
    const coded_run last = decompress_all(std::vector<uint8_t>(packed.begin(), packed.end() - 1), small_chunks(1));
    EXPECT_EQ(last.status, status_damaged);
    EXPECT_NE(last.message.find("cut short"), std::string::npos) << last.message;
}

TEST(StreamDamage, AChangedByteAnywhereIsFoundAndNamesItsChunk) {
    const std::vector<uint8_t> input = photos_and_text();
    const std::vector<uint8_t> packed = compress_all(input, small_chunks(1)).output;
    int named_chunks = 0;
    for (size_t at = 0; at < packed.size(); at += 1 + at / 40) {
        std::vector<uint8_t> damaged = packed;
        // One flipped bit is enough for a test of the checks, and the stream keeps its length, so
        // the damage cannot be noticed as a cut.
        damaged[at] ^= 0x10;
        const coded_run run = decompress_all(damaged, small_chunks(2));
        EXPECT_NE(run.status, status_ok) << "byte " << at;
        EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), input.begin())) << "byte " << at;
        // Positions in the stream header and the end mark lie in no chunk, so the test counts the
        // messages that name one and asks for more than 10 instead of one at each position.
        if (run.message.find("chunk ") != std::string::npos) ++named_chunks;
    }
    EXPECT_GT(named_chunks, 10);
}

TEST(StreamDamage, OtherInputsAreNoStream) {
    // The last three inputs share their first four bytes. A 9 in the fifth makes the version
    // unsupported; with a 1 there the header is accepted, and what follows it, or the lack of
    // anything, makes the stream damaged. Input without that start, the empty one included, is
    // unsupported rather than damaged.
    const struct {
        std::vector<uint8_t> bytes;
        status_code status;
    } cases[] = {
        {{}, status_unsupported},
        {make_text(100, 1), status_unsupported},
        {one_photo(), status_unsupported},
        {{0x89, 'Q', 'X', 'S', 9, 0, 23, 0}, status_unsupported},  // a later version
        {{0x89, 'Q', 'X', 'S', 1, 0, 23, 0, 7}, status_damaged},    // an unknown record
        {{0x89, 'Q', 'X', 'S', 1, 0, 23, 0}, status_damaged},     // no end mark
    };
    for (const auto& c : cases) {
        const coded_run run = decompress_all(c.bytes, small_chunks(1));
        EXPECT_EQ(run.status, c.status) << run.message;
        EXPECT_TRUE(run.output.empty());
    }
}

// Reads at an offset as a file would: 4 bytes asked for at offset 8 of 10 give got = 2, and an
// offset at or past the end gives 0. The end shows as a short count, not as a failure, so the
// result is true in either case.
bool read_vector(void* context, uint64_t offset, uint8_t* out, size_t size, size_t& got) {
    const std::vector<uint8_t>& bytes = *static_cast<const std::vector<uint8_t>*>(context);
    got = offset < bytes.size() ? std::min<size_t>(size, bytes.size() - size_t(offset)) : 0;
    if (got) std::memcpy(out, bytes.data() + offset, got);
    return true;
}

// The reader's context is a pointer to non-const, so the const is cast away here; read_vector puts
// it back and only reads the bytes.
bool survey_of(const std::vector<uint8_t>& bytes, stream_survey& survey, std::string& problem) {
    return survey_stream(survey_reader{read_vector, const_cast<std::vector<uint8_t>*>(&bytes)}, survey, problem);
}

// Streams one after another (one with a repeated photo, one of text, one
// empty) surveyed from their records: what their coders counted; a cut
// anywhere, and a changed byte in a record, is found and placed.
TEST(StreamSurvey, RecordsTellWhatTheCodersCounted) {
    std::vector<uint8_t> first = make_photo(200, 150, 5);
    append(first, make_photo(200, 150, 5));  // the same bytes again
    append(first, make_text(3000, 4));
    const coded_run runs[] = {compress_all(first, stream_settings{}), compress_all(photos_and_text(), small_chunks(1)),
                              compress_all(make_text(10000, 20), small_chunks(1)), compress_all({}, small_chunks(1))};
    std::vector<uint8_t> all;
    // Sums what the four compressors counted, to be compared with what the survey finds in the
    // joined streams without decoding their contents through a decompressor.
    stream_counts total{};
    for (const coded_run& run : runs) {
        ASSERT_EQ(run.status, status_ok) << run.message;
        append(all, run.output);
        total.raw_bytes += run.counts.raw_bytes;
        total.chunks += run.counts.chunks;
        total.jpegs_packed += run.counts.jpegs_packed;
        total.jpeg_bytes += run.counts.jpeg_bytes;
        total.jpeg_packed_bytes += run.counts.jpeg_packed_bytes;
    }
    stream_survey survey;
    std::string problem;
    ASSERT_TRUE(survey_of(all, survey, problem)) << problem;
    EXPECT_EQ(survey.streams, 4u);
    EXPECT_EQ(survey.version, stream_format_version);
    EXPECT_EQ(survey.coded_size, all.size());
    EXPECT_EQ(survey.raw_size, total.raw_bytes);
    EXPECT_EQ(survey.chunks, total.chunks);
    EXPECT_GT(survey.chunks, 3u);
    // The repeat is the second copy in the first stream. photos_and_text holds a photo of the same
    // size and seed, but it is in another stream and must not raise the number.
    EXPECT_EQ(survey.jpeg_repeats, 1u);
    // The compressor counts a repeat among its packed files while the survey keeps the two apart,
    // so the survey's numbers are added before comparing.
    EXPECT_EQ(survey.jpeg_files + survey.jpeg_repeats, total.jpegs_packed);
    EXPECT_GE(survey.jpeg_files, 3u);
    EXPECT_EQ(survey.jpeg_bytes, total.jpeg_bytes);
    EXPECT_EQ(survey.jpeg_packed_bytes, total.jpeg_packed_bytes);
    const std::vector<uint8_t>& one = runs[0].output;
    const std::vector<uint8_t>& many = runs[1].output;
    // Cuts the stream of several chunks at growing steps, starting with the empty input, which
    // must fail as well.
    for (size_t cut = 0; cut < many.size(); cut += 1 + cut / 30) {
        EXPECT_FALSE(survey_of(std::vector<uint8_t>(many.begin(), many.begin() + ptrdiff_t(cut)), survey, problem))
            << "cut at " << cut;
    }
    // Positions count from the start of all the streams together, and the first stream lies at the
    // front, so one.size() is where the second begins. The four hit the first signature, the first
    // chunk's header, the first end mark and the start of the next stream.
    struct damage_case {
        size_t at;
        const char* problem;
    } cases[] = {
        {0, "not a qex stream"},
        {stream_header_size + 5, "chunk 1 of the stream (at byte 8 of the input): the chunk header is damaged"},
        {one.size() - 20, "the end mark is damaged"},
        {one.size() + 1, "after the end of a stream, bytes that do not start another"},
    };
    for (const damage_case& c : cases) {
        std::vector<uint8_t> damaged = all;
        damaged[c.at] ^= 0x10;
        EXPECT_FALSE(survey_of(damaged, survey, problem));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    // Keeps the stream header, the first chunk header and 60 bytes of the body, so both headers
    // read well and the input ends inside the body.
    std::vector<uint8_t> cut_in_a_body(one.begin(), one.begin() + ptrdiff_t(stream_header_size + chunk_header_size + 60));
    EXPECT_FALSE(survey_of(cut_in_a_body, survey, problem));
    EXPECT_NE(problem.find("the stream is cut short inside chunk 1"), std::string::npos) << problem;
}

TEST(StreamMemory, AStreamManyTimesTheBoundStaysWithinIt) {
    stream_settings settings = small_chunks(4);
    // The bound is 24 MiB and the input below grows to at least 48 MiB, so neither coder could
    // hold the whole of it and stay within the bound.
    settings.memory = 24 << 20;
    std::vector<uint8_t> input;
    for (uint32_t i = 0; input.size() < (48u << 20); ++i) {
        // The length changes by 977 bytes each round, so the photos and the noise fall at
        // different places relative to the chunk boundaries.
        append(input, make_text(200000 + i * 977, i));
        if (i % 8 == 0) append(input, make_photo(128, 96, i));
        if (i % 5 == 0) append(input, make_noise(100000, i));
    }
    const coded_run packed = compress_all(input, settings, 1 << 16);
    ASSERT_EQ(packed.status, status_ok) << packed.message;
    // The peak is the coder's own count, so this checks the memory it accounts for and not that of
    // the process, which also holds the input and output vectors.
    EXPECT_LE(packed.counts.peak_memory, settings.memory);
    // At the 64 KiB target 48 MiB would make 768 chunks; the limit of 100 leaves room for chunks
    // that grow and still proves that many passed through.
    EXPECT_GT(packed.counts.chunks, 100u);
    const coded_run unpacked = decompress_all(packed.output, settings, 1 << 16);
    ASSERT_EQ(unpacked.status, status_ok) << unpacked.message;
    EXPECT_LE(unpacked.counts.peak_memory, settings.memory);
    EXPECT_TRUE(unpacked.output == input);
}

TEST(StreamFormat, RecordsReadBackAsWritten) {
    // One buffer serves both records in turn, which needs end_mark_size to be no smaller than a
    // chunk header.
    uint8_t bytes[end_mark_size];
    // Every field gets a different value and no byte occurs twice in the hashes, so swapped fields
    // or a wrong byte order would show.
    write_chunk_header(bytes, chunk_header{3, 1000, 700, 0x1122334455667788u, 0x99aabbccddeeff00u});
    chunk_header header;
    // The record is read against a stream header ending in 20 and later against one ending in 9.
    // Nothing else differs, so that field alone decides between acceptance and refusal.
    ASSERT_TRUE(succeeded(read_chunk_header(bytes, stream_header{1, 0, 20}, header)));
    EXPECT_EQ(header.jpeg_count, 3u);
    EXPECT_EQ(header.raw_size, 1000u);
    EXPECT_EQ(header.body_size, 700u);
    EXPECT_EQ(header.raw_hash, 0x1122334455667788u);
    EXPECT_EQ(header.body_hash, 0x99aabbccddeeff00u);
    // Beyond the stream's chunks.
    EXPECT_EQ(read_chunk_header(bytes, stream_header{1, 0, 9}, header).code, status_damaged);
    // The stream header is again the one that accepted the record, so the refusal now comes from
    // the single changed bit.
    bytes[5] ^= 1;
    EXPECT_EQ(read_chunk_header(bytes, stream_header{1, 0, 20}, header).code, status_damaged);
    // Overwrites the damaged chunk header. The total size needs more than 32 bits, so a field cut
    // to that width would not read back equal.
    write_end_mark(bytes, end_mark{7, 123456789012u, 42});
    end_mark mark;
    ASSERT_TRUE(succeeded(read_end_mark(bytes, mark)));
    EXPECT_EQ(mark.chunk_count, 7u);
    EXPECT_EQ(mark.total_size, 123456789012u);
    EXPECT_EQ(mark.total_hash, 42u);
}

}  // namespace
