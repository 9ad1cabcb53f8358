// The command's batch stream codec: the escape rule's edge cases, agreement
// with the test-only codec, and reading from a file descriptor in pieces.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "batch_stream.h"
#include "separator_examples.h"
#include "qex/batch_stream.h"

namespace {

using bytes = std::vector<uint8_t>;

// Reads the whole stream from memory. One `segment` buffer is passed to each call, so push_back
// has to copy it before the next call.
std::vector<bytes> split(const bytes& stream) {
    batch_reader reader;
    start_batch_reader(reader, stream.data(), stream.size());
    std::vector<bytes> segments;
    bytes segment;
    while (next_batch_segment(reader, segment)) segments.push_back(segment);
    return segments;
}

bytes encode(const bytes& segment) {
    bytes stream;
    append_batch_segment(stream, segment.data(), segment.size());
    return stream;
}

TEST(batch_codec, escapes_exactly_the_bytes_after_the_separator_start) {
    for (const separator_examples::encoding& e : separator_examples::encodings) {
        EXPECT_EQ(encode(e.segment), e.stream);
        EXPECT_EQ(split(e.stream), std::vector<bytes>{e.segment});
    }
}

TEST(batch_codec, reads_every_form_of_stream) {
    for (const separator_examples::decoding& d : separator_examples::decodings) {
        EXPECT_EQ(split(d.stream), d.segments);
    }
    EXPECT_EQ(split({}), std::vector<bytes>{}) << "an empty stream holds no segment";
}

TEST(batch_codec, agrees_with_the_test_codec_and_reads_a_pipe_in_pieces) {
    std::vector<bytes> segments;
    unsigned seed = 3;
    for (int i = 0; i < 40; ++i) {
        bytes segment;
        // The lengths run 0, 7, 14 up to 266, so an empty segment is covered too, and the last is
        // 3 MiB.
        size_t length = i == 39 ? 3 << 20 : size_t(i * 7);  // one segment larger than a read
        for (size_t j = 0; j < length; ++j) {
            seed = seed * 1103515245u + 12345u;
            // With six byte values, a given pair turns up about once in 36 positions. The index
            // comes from the higher bits of the seed because the low bits of such a generator
            // repeat quickly.
            static const uint8_t alphabet[] = {0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x00};
            segment.push_back(alphabet[(seed >> 16) % 6]);
        }
        segments.push_back(segment);
    }
    bytes stream;
    for (const bytes& segment : segments) append_batch_segment(stream, segment.data(), segment.size());
    EXPECT_EQ(stream, build_batch_stream(segments));
    EXPECT_EQ(split(stream), segments);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A second process does the writing because a pipe holds far less than 3 MiB: one process
    // writing it all before reading would block forever.
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        for (size_t pos = 0; pos < stream.size();) {
            ssize_t n = write(fds[1], stream.data() + pos, std::min<size_t>(stream.size() - pos, 1000));
            if (n <= 0) _exit(1);
            pos += size_t(n);
        }
        // _exit keeps the child from running the rest of the tests or flushing output buffers
        // copied from the parent.
        _exit(0);
    }
    // The parent's write end must be closed before reading, or the pipe never reports its end and
    // the loop below hangs.
    close(fds[1]);
    batch_reader reader;
    start_batch_reader(reader, fds[0]);
    std::vector<bytes> read_back;
    bytes segment;
    while (next_batch_segment(reader, segment)) read_back.push_back(segment);
    // Closing before waitpid lets a child still blocked in write fail and exit if the reader
    // stopped early.
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(read_back, segments);
}

}  // namespace
