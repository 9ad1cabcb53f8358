// The qex command end to end: exit statuses, messages, files written and
// never overwritten, standard input and output, batch streams (also through
// unqex), and directories with -r.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "batch_stream.h"
#include "container_checks.h"
#include "jpeg_fixtures.h"
#include "jpeg_to_container.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Gives each test a new temporary directory holding four input files, and runs the built programs
// there through a shell, as a user would. A test calls run, then checks the exit status, the
// captured output and the files left behind, mostly against what pack_proven gives for the same
// bytes in memory. Each run replaces out and err, so they must be checked before the next one.
// Files stay between the runs of one test, and many later steps depend on what earlier ones wrote
// or removed.
class command_test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qex-command-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // The sizes chosen here, 40 x 24 and 33 x 21 below, are repeated in the words the info
        // test looks for; change them together.
        fixture_settings colour;
        colour.width = 40;
        colour.height = 24;
        jpeg_a = make_jpeg(colour);
        fixture_settings progressive;
        progressive.width = 33;
        progressive.height = 21;
        progressive.progressive = true;
        progressive.seed = 5;
        jpeg_b = make_jpeg(progressive);
        // Cut short, it packs with a cut; without its start-of-image marker
        // it is no JPEG file.
        truncated = jpeg_a;
        truncated.resize(truncated.size() / 2);
        not_jpeg.assign(truncated.begin() + 2, truncated.end());
        put("a.jpg", jpeg_a);
        // The longer extension is deliberate input for the naming checks: b.jpeg packs into b.qex,
        // which unpacks into b.jpg.
        put("b.jpeg", jpeg_b);
        put("cut.jpg", truncated);
        put("bad.jpg", not_jpeg);
    }

    void TearDown() override { fs::remove_all(directory); }

    // Runs a shell command in the test's directory, with qex and unqex from
    // the build directory; returns its exit status.
    int run(const std::string& command) {
        // The single quotes keep the outer shell from expanding $QEX and $UNQEX, which are set
        // only for the inner one; a command must therefore contain no single quote itself. The
        // capture files catch what the inner shell leaves unredirected, so a command may still
        // send its own output elsewhere with > or a pipe.
        std::string line = "cd '" + directory + "' && QEX='" QEX_BINARY_DIR "/qex' UNQEX='" QEX_BINARY_DIR
                           "/unqex' sh -c '" + command + "' > stdout.txt 2> stderr.txt";
        int status = std::system(line.c_str());
        out = text("stdout.txt");
        err = text("stderr.txt");
        // A shell that did not exit normally gives -1, which matches none of the statuses the
        // tests expect. For a pipeline, the status is that of its last program.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void put(const std::string& name, const bytes& data) {
        // Makes the folders on the way, so a name such as photos/sub/c.jpg works; for a plain name
        // the parent is the test's directory, and finding it there already is no error.
        fs::create_directories(fs::path(directory + "/" + name).parent_path());
        std::ofstream file(directory + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }

    bytes get(const std::string& name) {
        bytes data;
        read_whole_file(directory + "/" + name, data);
        return data;
    }

    std::string text(const std::string& name) {
        bytes data = get(name);
        return std::string(data.begin(), data.end());
    }

    bool exists(const std::string& name) { return fs::exists(directory + "/" + name); }

    std::string directory;
    std::string out;
    std::string err;
    // The bytes in memory stay the reference for comparisons after a command has removed or
    // rewritten the files on disk.
    bytes jpeg_a;
    bytes jpeg_b;
    bytes truncated;
    bytes not_jpeg;
};

TEST_F(command_test, help_version_and_usage_errors) {
    EXPECT_EQ(run("$QEX --version"), 0);
    EXPECT_EQ(out, "qex 0.1.0\n");
    EXPECT_EQ(run("$QEX --help"), 0);
    EXPECT_NE(out.find("Usage: qex COMMAND"), std::string::npos);
    EXPECT_EQ(run("$QEX pack --help"), 0);
    EXPECT_NE(out.find("Usage: qex pack"), std::string::npos);
    struct usage_case {
        const char* arguments;
        const char* words;
    };
    // Each case pairs an argument list with words its message must contain. The last one names
    // standard input twice, which could be read only once.
    for (const usage_case& c : {usage_case{"", "no command"}, usage_case{"frobnicate a.jpg", "unknown command"},
                                usage_case{"pack", "no input files"}, usage_case{"pack -z a.jpg", "unknown option"},
                                usage_case{"pack -o", "needs a value"},
                                usage_case{"pack -o x.qex --batch y a.jpg", "either -o or --batch"},
                                usage_case{"unpack --batch x", "needs -o"}, usage_case{"info -o x a.jpg", "-o belongs"},
                                usage_case{"verify - -", "only once"}}) {
        // Status 2 marks a wrong command line, apart from the 1 that the other tests expect when a
        // file fails.
        EXPECT_EQ(run(std::string("$QEX ") + c.arguments), 2) << c.arguments;
        EXPECT_NE(err.find(c.words), std::string::npos) << c.arguments << ": " << err;
        EXPECT_NE(err.find("Try 'qex --help'"), std::string::npos) << c.arguments;
    }
}

TEST_F(command_test, pack_and_unpack_files_beside_their_inputs) {
    ASSERT_EQ(run("$QEX pack a.jpg b.jpeg"), 0) << err;
    EXPECT_EQ(get("a.qex"), pack_proven(jpeg_a));
    EXPECT_EQ(get("b.qex"), pack_proven(jpeg_b));
    // The JPEG files exist: unpack refuses to overwrite them without -f.
    EXPECT_EQ(run("$QEX unpack a.qex"), 1);
    EXPECT_NE(err.find("a.jpg exists (use -f"), std::string::npos) << err;
    // Removing the JPEG files first lets unpack write without -f. From here on b.jpeg is gone and
    // b.jpg stands in its place, which the later pack command relies on.
    EXPECT_EQ(run("rm a.jpg b.jpeg && $QEX unpack a.qex b.qex"), 0) << err;
    EXPECT_EQ(get("a.jpg"), jpeg_a);
    EXPECT_EQ(get("b.jpg"), jpeg_b);
    EXPECT_EQ(run("$QEX unpack -f -v a.qex"), 0) << err;
    EXPECT_NE(err.find("unpacked into a.jpg"), std::string::npos) << err;
    // The same option is used in two ways: -o naming an existing directory puts the outputs inside
    // it, while -o with a single input names the output file itself.
    EXPECT_EQ(run("mkdir out && $QEX pack -o out a.jpg b.jpg && $QEX unpack -o a2.jpg out/a.qex"), 0) << err;
    EXPECT_EQ(get("a2.jpg"), jpeg_a);
}

TEST_F(command_test, a_refused_file_gives_its_reason_and_no_container) {
    // The bad file stands between two good ones, so b.qex appears only if the command carries on
    // after a refusal; the status is 1 all the same.
    EXPECT_EQ(run("$QEX pack a.jpg bad.jpg b.jpeg"), 1);
    EXPECT_TRUE(exists("a.qex"));
    EXPECT_TRUE(exists("b.qex"));
    EXPECT_FALSE(exists("bad.qex"));
    EXPECT_NE(err.find("bad.jpg: not packed: not a JPEG file"), std::string::npos) << err;
    EXPECT_NE(err.find("1 of 3 files not packed"), std::string::npos) << err;
}

TEST_F(command_test, inputs_are_never_overwritten) {
    // Even -f, which allows overwriting, does not extend to a file that is being read as input.
    EXPECT_EQ(run("$QEX pack -f -o a.jpg a.jpg"), 1);
    EXPECT_NE(err.find("is an input"), std::string::npos) << err;
    // Here the batch output is the second input, not the first, so every input has to be compared
    // with the output.
    EXPECT_EQ(run("$QEX pack -f --batch b.jpeg a.jpg b.jpeg"), 1);
    // A failed pack would give status 1 as well; the comparison of a.qex below shows that the pack
    // worked and that unpack then left its input alone.
    EXPECT_EQ(run("$QEX pack a.jpg && $QEX unpack -f -o a.qex a.qex"), 1);
    // Comparing contents, not just status, would also catch an output opened and emptied before
    // the refusal.
    EXPECT_EQ(get("a.jpg"), jpeg_a);
    EXPECT_EQ(get("b.jpeg"), jpeg_b);
    EXPECT_EQ(get("a.qex"), pack_proven(jpeg_a));
    // Existing outputs that are no inputs need -f.
    EXPECT_EQ(run("$QEX pack a.jpg"), 1);
    EXPECT_EQ(run("$QEX pack -f a.jpg"), 0) << err;
}

TEST_F(command_test, standard_input_and_output) {
    // With - as the input and no -o, the container goes to standard output; the redirection inside
    // the command takes it to s.qex, past the capture file.
    ASSERT_EQ(run("$QEX pack - < a.jpg > s.qex"), 0) << err;
    EXPECT_EQ(get("s.qex"), pack_proven(jpeg_a));
    ASSERT_EQ(run("$QEX unpack - < s.qex > s.jpg"), 0) << err;
    EXPECT_EQ(get("s.jpg"), jpeg_a);
    // A named input needs -o - to be packed to standard output. Only the status of unpack is seen
    // here, so the comparison below has to vouch for the pack.
    ASSERT_EQ(run("$QEX pack -o - b.jpeg | $QEX unpack -o t.jpg -"), 0) << err;
    EXPECT_EQ(get("t.jpg"), jpeg_b);
    EXPECT_EQ(run("$QEX verify - < bad.jpg"), 1);
    EXPECT_NE(out.find("(standard input): cannot be rebuilt exactly"), std::string::npos) << out;
}

TEST_F(command_test, batch_streams_in_order_and_through_unqex) {
    // A refused file takes no place in a packed stream: three inputs, one of them bad, give two
    // segments and status 1. Unpacking differs, as the test of failed containers shows.
    EXPECT_EQ(run("$QEX pack --batch all.qexb a.jpg bad.jpg b.jpeg"), 1);
    std::vector<bytes> segments = split_batch_stream(get("all.qexb"));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], pack_proven(jpeg_a));
    EXPECT_EQ(segments[1], pack_proven(jpeg_b));

    // The filter rebuilds the stream; so does qex, into files or a stream.
    ASSERT_EQ(run("$UNQEX filter all.qexb all.jpgb x"), 0) << err;
    EXPECT_EQ(split_batch_stream(get("all.jpgb")), (std::vector<bytes>{jpeg_a, jpeg_b}));
    // Nothing has made the directory restored, so unpack must create it. Its files are named by
    // their place in the stream, counted from 000001.
    ASSERT_EQ(run("$QEX unpack --batch all.qexb -o restored"), 0) << err;
    EXPECT_EQ(get("restored/000001.jpg"), jpeg_a);
    EXPECT_EQ(get("restored/000002.jpg"), jpeg_b);
    ASSERT_EQ(run("$QEX unpack --batch - -o - < all.qexb > again.jpgb"), 0) << err;
    EXPECT_EQ(get("again.jpgb"), get("all.jpgb"));
    // The first - is the batch output and the second an input, so the piped a.jpg comes before
    // b.jpeg in the stream.
    ASSERT_EQ(run("cat a.jpg | $QEX pack --batch - - b.jpeg > piped.qexb"), 0) << err;
    EXPECT_EQ(get("piped.qexb"), build_batch_stream({pack_proven(jpeg_a), pack_proven(jpeg_b)}));
}

TEST_F(command_test, failed_containers_are_reported_with_the_converters_message) {
    bytes container = pack_proven(jpeg_a);
    bytes old_version = container;
    // The byte at offset 2 reaches the message as a version: 23 is reported as v2.3.
    old_version[2] = 23;
    put("old.qex", old_version);
    EXPECT_EQ(run("$QEX unpack old.qex"), 1);
    EXPECT_NE(err.find("old.qex: cannot convert: incompatible file, use qex v2.3"), std::string::npos) << err;
    EXPECT_FALSE(exists("old.jpg"));
    // A failing container between two good ones shows that the rest of the stream is still
    // converted.
    put("mixed.qexb", build_batch_stream({container, old_version, container}));
    EXPECT_EQ(run("$QEX unpack --batch mixed.qexb -o restored"), 1);
    EXPECT_NE(err.find("segment 2: cannot convert: incompatible file"), std::string::npos) << err;
    EXPECT_EQ(get("restored/000001.jpg"), jpeg_a);
    // The failed segment uses up its number: 000002.jpg is missing and the third container still
    // becomes 000003.jpg, so names keep matching positions in the stream.
    EXPECT_FALSE(exists("restored/000002.jpg"));
    EXPECT_EQ(get("restored/000003.jpg"), jpeg_a);
    // As a stream, the failed container leaves an empty segment in its place.
    EXPECT_EQ(run("$QEX unpack --batch mixed.qexb -o - > mixed.jpgb"), 1);
    EXPECT_EQ(split_batch_stream(get("mixed.jpgb")), (std::vector<bytes>{jpeg_a, {}, jpeg_a}));
}

TEST_F(command_test, directories_are_walked_with_r) {
    put("photos/sub/c.jpg", jpeg_b);
    // The capital extension must be recognised too, while notes.txt has to be passed over without
    // counting as a failure: the pack below expects status 0.
    put("photos/D.JPG", jpeg_a);
    put("photos/notes.txt", {'h', 'i'});
    EXPECT_EQ(run("$QEX pack photos"), 1);
    EXPECT_NE(err.find("is a directory (use -r"), std::string::npos) << err;
    ASSERT_EQ(run("$QEX pack -r photos"), 0) << err;
    EXPECT_EQ(get("photos/sub/c.qex"), pack_proven(jpeg_b));
    EXPECT_EQ(get("photos/D.qex"), pack_proven(jpeg_a));
    EXPECT_FALSE(exists("photos/notes.qex"));
    // By now the directory also holds the two containers just written; the count of 2 below shows
    // that verify takes only the JPEG files.
    ASSERT_EQ(run("$QEX verify -r photos"), 0) << err;
    // Comparing the whole output fixes the order of the walk as well: photos/D.JPG comes before
    // photos/sub/c.jpg.
    EXPECT_EQ(out,
              "photos/D.JPG: ok, rebuilds exactly (container " + std::to_string(pack_proven(jpeg_a).size()) +
                  " bytes)\nphotos/sub/c.jpg: ok, rebuilds exactly (container " +
                  std::to_string(pack_proven(jpeg_b).size()) + " bytes)\n2 of 2 files round-trip\n");
    // With -o the folders below photos are not rebuilt: photos/sub/c.qex comes out as back/c.jpg.
    // Two inputs of the same name in different folders would therefore meet at one output name.
    ASSERT_EQ(run("mkdir back && $QEX unpack -r -o back photos"), 0) << err;
    EXPECT_EQ(get("back/c.jpg"), jpeg_b);
    EXPECT_EQ(get("back/D.jpg"), jpeg_a);
}

TEST_F(command_test, verify_and_info_tell_what_they_find) {
    EXPECT_EQ(run("$QEX verify a.jpg bad.jpg"), 1);
    EXPECT_NE(out.find("a.jpg: ok, rebuilds exactly"), std::string::npos) << out;
    EXPECT_NE(out.find("bad.jpg: cannot be rebuilt exactly: not a JPEG file"), std::string::npos) << out;
    EXPECT_NE(out.find("1 of 2 files round-trip"), std::string::npos) << out;
    ASSERT_EQ(run("$QEX pack b.jpeg && $QEX info a.jpg b.qex"), 0) << err;
    // Each phrase is searched from the start of the combined output, so neither the order nor the
    // file a phrase belongs to is checked; the differing sizes and frame types tell the two files
    // apart.
    for (const std::string& words : std::vector<std::string>{"a.jpg: ", "frame: baseline (SOF0), 8-bit, 40 x 24, 3 components",
                              "component 1: id 1, sampling 2x2", "packs: yes", "b.qex: qex container",
                              "frame: progressive (SOF2), 8-bit, 33 x 21", "padding bit: 1",
                              "converts: yes, to a " + std::to_string(jpeg_b.size()) + "-byte JPEG file"}) {
        EXPECT_NE(out.find(words), std::string::npos) << words << "\n" << out;
    }
    // For info, too, a file that cannot be packed means status 1, though its report is still
    // printed.
    EXPECT_EQ(run("$QEX info bad.jpg"), 1);
    EXPECT_NE(out.find("packs: no: not a JPEG file"), std::string::npos) << out;
    // A file cut short packs with what its container records, which both
    // commands tell.
    EXPECT_EQ(run("$QEX verify cut.jpg"), 0) << out;
    EXPECT_NE(out.find("cut.jpg: ok, rebuilds exactly"), std::string::npos) << out;
    EXPECT_NE(out.find("; recorded: "), std::string::npos) << out;
    EXPECT_NE(out.find("cut short"), std::string::npos) << out;
    ASSERT_EQ(run("$QEX pack cut.jpg && $QEX info cut.jpg cut.qex"), 0) << err;
    // Two files are reported in one output, so the position matters: the first line found must be
    // followed by the reason.
    size_t first = out.find("  recorded: ");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("cut short", first), std::string::npos) << out;
    // Searching from the heading of cut.qex keeps the line printed for cut.jpg from satisfying
    // this check. Were the heading absent, the inner find would give npos and the outer one would
    // find nothing, so the check would fail.
    EXPECT_NE(out.find("  recorded: ", out.find("cut.qex: qex container")), std::string::npos) << out;
}

}  // namespace
