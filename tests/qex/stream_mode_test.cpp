// qex without a command, as zstd works: the standard input to the standard
// output and back (-d), FILE to FILE.qex and back, -c, -f, a packed file
// given to -d, concatenated streams, and the errors: a stream cut short, a
// damaged chunk, bytes that are no stream, names without .qex. tar -I qex
// makes and reads an archive whose files come back byte for byte.
#include "command_fixture.h"

namespace {

std::vector<uint8_t> text_bytes(size_t size) {
    std::vector<uint8_t> text;
    const char* words[] = {"chunk ", "stream ", "photo ", "tar ", "qex ", "\n"};
    for (size_t i = 0; text.size() < size; ++i) {
        const char* word = words[(i * 7 + i / 3) % 6];
        text.insert(text.end(), word, word + std::char_traits<char>::length(word));
    }
    text.resize(size);
    return text;
}

}  // namespace

TEST_F(command_test, without_a_command_qex_compresses_any_bytes_as_zstd_does) {
    bytes mixed = text_bytes(50000);
    mixed.insert(mixed.end(), jpeg_a.begin(), jpeg_a.end());
    mixed.insert(mixed.end(), jpeg_b.begin(), jpeg_b.end());
    const bytes tail = text_bytes(7000);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    put("mixed.bin", mixed);
    // The standard input to the standard output, and back.
    ASSERT_EQ(run("$QEX < mixed.bin > mixed.s && $QEX -d < mixed.s > back.bin && cmp mixed.bin back.bin"), 0) << err;
    EXPECT_TRUE(err.empty()) << err;  // nothing but problems when writing to the standard output
    EXPECT_LT(get("mixed.s").size(), mixed.size());
    // FILE to FILE.qex, kept; -d gives FILE back, refusing to overwrite it
    // without -f.
    ASSERT_EQ(run("$QEX -q mixed.bin && test -f mixed.bin && cmp mixed.bin.qex mixed.s"), 0) << err;
    // The message names the output that exists, in both directions.
    EXPECT_EQ(run("$QEX -d mixed.bin.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: mixed.bin: exists (use -f")) << err;
    EXPECT_EQ(run("$QEX mixed.bin"), 1);
    EXPECT_TRUE(contains(err, "qex: mixed.bin.qex: exists (use -f")) << err;
    ASSERT_EQ(run("$QEX -d -f -q mixed.bin.qex && cmp mixed.bin back.bin"), 0) << err;
    // -c and -dc; several inputs give their streams one after the other.
    ASSERT_EQ(run("$QEX -c mixed.bin a.jpg > both.s && $QEX -dc both.s > both.bin && cat mixed.bin a.jpg | cmp - both.bin"),
              0)
        << err;
    ASSERT_EQ(run("$QEX -dc mixed.bin.qex | cmp - mixed.bin"), 0) << err;
    // A JPEG file compresses as any file does; a packed file given to -d is
    // unpacked; a stream given to unpack says what it is.
    ASSERT_EQ(run("$QEX -q a.jpg && $QEX -dc a.jpg.qex | cmp - a.jpg"), 0) << err;
    ASSERT_EQ(run("$QEX pack -q -o a.packed.qex a.jpg && $QEX -dc a.packed.qex | cmp - a.jpg"), 0) << err;
    EXPECT_EQ(run("$QEX unpack -c a.jpg.qex > /dev/null"), 1);
    EXPECT_TRUE(contains(err, "a qex stream, not a packed file (qex -d decompresses it")) << err;
    // Names: compressing a .qex file, or decompressing one without it.
    EXPECT_EQ(run("$QEX mixed.bin.qex"), 1);
    EXPECT_TRUE(contains(err, "already ends in .qex")) << err;
    EXPECT_EQ(run("$QEX -d mixed.bin"), 1);
    EXPECT_TRUE(contains(err, "does not end in .qex")) << err;
}

TEST_F(command_test, a_cut_or_damaged_stream_is_an_error_and_leaves_no_file) {
    put("data.bin", text_bytes(300000));
    ASSERT_EQ(run("$QEX -q data.bin && mv data.bin data.orig"), 0) << err;
    const bytes stream = get("data.bin.qex");
    put("cut.bin.qex", bytes(stream.begin(), stream.end() - 10));
    bytes damaged = stream;
    damaged[100] ^= 1;
    put("damaged.bin.qex", damaged);
    put("other.bin.qex", text_bytes(1000));
    EXPECT_EQ(run("$QEX -d cut.bin.qex damaged.bin.qex other.bin.qex"), 1);
    EXPECT_TRUE(contains(err, "cut.bin.qex: not decompressed: the stream is cut short")) << err;
    EXPECT_TRUE(contains(err, "damaged.bin.qex: not decompressed: chunk 1 of the stream")) << err;
    EXPECT_TRUE(contains(err, "other.bin.qex: not decompressed: not a qex stream")) << err;
    EXPECT_FALSE(exists("cut.bin"));
    EXPECT_FALSE(exists("damaged.bin"));
    EXPECT_FALSE(exists("other.bin"));
    // Through a pipe the bytes before the fault are written, and the status
    // tells.
    EXPECT_EQ(run("$QEX -d < cut.bin.qex > partial.bin"), 1);
    EXPECT_TRUE(contains(err, "cut short")) << err;
}

// list, info and verify (qex -l, qex -t) read a qex stream as zstd -l and
// zstd -t read theirs: its sizes, chunks and the JPEG files the model
// packed from its records; every chunk decompressed and checked, damage
// named with its chunk; a cut stream is no stream to list.
TEST_F(command_test, list_info_and_verify_read_a_qex_stream) {
    bytes mixed = text_bytes(40000);
    mixed.insert(mixed.end(), jpeg_a.begin(), jpeg_a.end());
    const bytes tail = text_bytes(3000);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    mixed.insert(mixed.end(), jpeg_b.begin(), jpeg_b.end());
    put("mixed.bin", mixed);
    ASSERT_EQ(run("$QEX -q mixed.bin"), 0) << err;
    const bytes stream = get("mixed.bin.qex");
    const std::string size = std::to_string(stream.size());
    const std::string original = std::to_string(mixed.size());
    ASSERT_EQ(run("$QEX list mixed.bin.qex a.jpg"), 0) << err;
    EXPECT_TRUE(contains(out, "  stream 1 ")) << out;
    EXPECT_TRUE(contains(out, "1 chunk, 2 JPEG ")) << out;
    EXPECT_TRUE(contains(out, "2 files")) << out;
    ASSERT_EQ(run("$QEX -l --json mixed.bin.qex"), 0) << err;
    EXPECT_TRUE(contains(out, "\"kind\":\"stream\",\"size\":" + size + ",\"packed_size\":" + size +
                                  ",\"original_size\":" + original))
        << out;
    EXPECT_TRUE(contains(out, "\"chunks\":1,\"jpeg_files\":2,\"jpeg_repeats\":0,\"jpeg_bytes\":" +
                                  std::to_string(jpeg_a.size() + jpeg_b.size())))
        << out;
    ASSERT_EQ(run("$QEX info mixed.bin.qex"), 0) << err;
    EXPECT_TRUE(contains(out, "mixed.bin.qex: qex stream, " + size + " bytes\n")) << out;
    EXPECT_TRUE(contains(out, "  contents: " + original + " bytes\n")) << out;
    EXPECT_TRUE(contains(out, "  JPEG files packed: 2, " + std::to_string(jpeg_a.size() + jpeg_b.size()) + " bytes"))
        << out;
    ASSERT_EQ(run("$QEX info --json mixed.bin.qex"), 0) << err;
    EXPECT_TRUE(contains(out, "\"kind\":\"stream\",\"size\":" + size + ",\"format_version\":1")) << out;
    // verify and -t decompress it, from a file or the standard input.
    const std::string right = "decompresses to its " + original + " bytes exactly (qex stream, 1 chunk, 2 JPEG files";
    ASSERT_EQ(run("$QEX verify -v mixed.bin.qex"), 0) << err;
    EXPECT_TRUE(contains(err, "mixed.bin.qex: " + right)) << err;
    ASSERT_EQ(run("$QEX -tv < mixed.bin.qex"), 0) << err;
    EXPECT_TRUE(contains(err, right)) << err;
    // Damage inside the chunk's body (its records read well: list does not
    // see it, -t does), a cut, and a damaged chunk header.
    bytes damaged = stream;
    damaged[stream.size() / 2] ^= 4;
    put("damaged.bin.qex", damaged);
    put("cut.bin.qex", bytes(stream.begin(), stream.end() - 40));
    bytes header = stream;
    header[10] ^= 1;
    put("header.bin.qex", header);
    EXPECT_EQ(run("$QEX -t damaged.bin.qex cut.bin.qex header.bin.qex"), 1);
    EXPECT_TRUE(contains(err, "damaged.bin.qex: not decompressed: chunk 1 of the stream")) << err;
    EXPECT_TRUE(contains(err, "cut.bin.qex: not decompressed: the stream is cut short")) << err;
    EXPECT_TRUE(contains(err, "header.bin.qex: not decompressed: chunk 1 of the stream (at byte 8 of the input)")) << err;
    EXPECT_EQ(run("$QEX -l damaged.bin.qex cut.bin.qex header.bin.qex"), 1);
    EXPECT_TRUE(contains(out, "damaged.bin.qex")) << out;
    EXPECT_TRUE(contains(err, "cut.bin.qex: not listed: the stream is cut short")) << err;
    EXPECT_TRUE(contains(err, "header.bin.qex: not listed: chunk 1 of the stream (at byte 8 of the input): the chunk "
                              "header is damaged"))
        << err;
    // -t names the verify command as -l names list.
    EXPECT_EQ(run("$QEX -t -l mixed.bin.qex"), 2);
    EXPECT_TRUE(contains(err, "-l and -t name two commands")) << err;
    EXPECT_EQ(run("$QEX -t info mixed.bin.qex"), 2);
    EXPECT_TRUE(contains(err, "-t tests files; it takes no other command than verify")) << err;
}

TEST_F(command_test, tar_makes_and_reads_an_archive_through_qex) {
    if (std::system("command -v tar > /dev/null") != 0) GTEST_SKIP() << "needs tar";
    ASSERT_EQ(run("mkdir -p tree/sub && cp a.jpg b.jpeg tree/ && cp a.jpg tree/sub/again.jpg && "
                  "head -c 20000 /dev/urandom > tree/noise && "
                  "PATH=\"$(dirname $QEX):$PATH\" tar -I qex -cf tree.tar.qex tree && "
                  "mkdir out && PATH=\"$(dirname $QEX):$PATH\" tar -I qex -xf tree.tar.qex -C out && "
                  "diff -r tree out/tree && tar -cf plain.tar tree && $QEX -dc tree.tar.qex | cmp - plain.tar"),
              0)
        << err;
    EXPECT_LT(get("tree.tar.qex").size(), get("plain.tar").size());
}
