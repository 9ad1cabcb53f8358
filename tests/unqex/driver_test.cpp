// The filter run as a whole: in process through run_driver with the test
// converters, and as real executables on files and pipes.
#include "unqex/driver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/batch_stream.h"
#if QEX_COMPACT
#include "compact/compact_file.h"
#include "support/status_checks.h"
#endif

namespace {

using bytes = std::vector<uint8_t>;

// Ends a segment in the batch stream. The same four bytes inside a segment are escaped as 99 19 D3
// FE FF.
const uint8_t separator[4] = {0x99, 0x19, 0xD3, 0xFF};

// The batch stream form of one segment, written independently of the codec.
bytes escaped(const bytes& segment) {
    bytes out;
    for (size_t i = 0; i < segment.size(); ++i) {
        // An FE goes in before an FE or FF that follows 99 19 D3, so 99 19 D3 FF becomes 99 19 D3
        // FE FF and 99 19 D3 FE becomes 99 19 D3 FE FE. The test looks back into the segment, not
        // into the output, so an inserted FE cannot cause another escape.
        if (i >= 3 && segment[i] >= 0xFE && segment[i - 3] == 0x99 && segment[i - 2] == 0x19 && segment[i - 1] == 0xD3)
            out.push_back(0xFE);
        out.push_back(segment[i]);
    }
    out.insert(out.end(), separator, separator + 4);
    return out;
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// The left side is taken by value and extended, so a chain of additions leaves the named operands
// unchanged.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test a temporary directory of its own, with helpers that name, write and read files
// in it. Tests call the filter through run and run_with in this process, or through shell and
// co_process as an executable, and then compare the output file or pipe with bytes built by
// escaped.
class filter : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qex-driver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void write_file(const std::string& name, const bytes& data) const {
        // The temporary stream is closed at the end of the statement, so the data is in the file
        // before a filter opens it.
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                          static_cast<std::streamsize>(data.size()));
    }
    bytes read_file(const std::string& name) const {
        std::ifstream file(path(name), std::ios::binary);
        // A file that cannot be opened also reads as empty here, so a test that must tell a
        // missing file from an empty one asks exists() as well.
        return bytes(std::istreambuf_iterator<char>(file), {});
    }
    bool exists(const std::string& name) const {
        struct stat info;
        return stat(path(name).c_str(), &info) == 0;
    }

    // run_driver in this process with the test converter in the given mode.
    int run(const bytes& input, const std::string& mode) {
        write_file("in", input);
        // The mode is argv[4], which the test converter finds as entry 1 of its own argument list.
        return run_with({"unqex", "x", path("in"), path("out"), mode});
    }
    int run_with(std::vector<std::string> arguments) {
        // The pointers refer to the strings in the by-value parameter, which outlive the call to
        // run_driver. The closing null pointer is not included in the count passed on.
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        return run_driver(static_cast<int>(arguments.size()), argv.data());
    }

    std::string dir;
};

TEST_F(filter, command_line_and_open_failures) {
    // This has four entries counting the program name, one short of the five that the other calls
    // pass.
    EXPECT_EQ(run_with({"unqex", "x", path("in"), path("out")}), filter_exit_too_few_arguments);
    EXPECT_FALSE(exists("out"));
    EXPECT_EQ(run_with({"unqex"}), filter_exit_too_few_arguments);
    // The missing output file afterwards shows that the input is opened first, and that a failure
    // there creates nothing.
    EXPECT_EQ(run_with({"unqex", "x", path("missing"), path("out"), "copy"}), filter_exit_input_not_opened);
    EXPECT_FALSE(exists("out"));
    // The input now exists, so the next failure can come from the output path alone.
    write_file("in", {});
    EXPECT_EQ(run_with({"unqex", "x", path("in"), path("no/such/dir/out"), "copy"}), filter_exit_output_not_opened);
    write_file("existing", text("keep"));
    EXPECT_EQ(run_with({"unqex", "x", dir, path("existing"), "copy"}), filter_exit_input_not_opened)
        << "a directory is no input";
    EXPECT_EQ(read_file("existing"), text("keep")) << "the output is not touched";
}

TEST_F(filter, empty_input_gives_an_empty_output_file) {
    // No input means no segment, so not even a separator is written. An empty segment, by
    // contrast, comes out as a separator.
    EXPECT_EQ(run({}, "copy"), filter_exit_input_read_to_end);
    EXPECT_TRUE(exists("out"));
    EXPECT_EQ(read_file("out"), bytes{});
}

TEST_F(filter, segments_come_out_in_order_with_separators) {
    // Holds both groups that need an escape and ends in 99, directly before the 99 that starts the
    // real separator. A decoder that lost its place there would return the wrong bytes, or a
    // length other than 9.
    bytes tricky = {0x99, 0x19, 0xD3, 0xFE, 0x99, 0x19, 0xD3, 0xFF, 0x99};
    bytes big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
    bytes stream = escaped(text("first")) + escaped(tricky) + escaped({}) + escaped(big) + escaped(text("last"));
    // Copying decodes and encodes again, so the output equals the input stream only if both
    // directions agree with the independent escaped().
    EXPECT_EQ(run(stream, "copy"), filter_exit_input_read_to_end);
    EXPECT_EQ(read_file("out"), stream);
    // Lengths show where each segment was cut, also for a segment spanning blocks.
    EXPECT_EQ(run(stream, "count"), filter_exit_input_read_to_end);
    EXPECT_EQ(read_file("out"), escaped(text("5")) + escaped(text("9")) + escaped(text("0")) +
                                    escaped(text("200000")) + escaped(text("4")));
}

TEST_F(filter, an_input_without_final_separator_still_ends_its_last_segment) {
    // The last three bytes start a separator that never completes. They therefore belong to the
    // segment and must come out as data, followed by a whole separator.
    bytes stream = escaped(text("one")) + text("two") + bytes{0x99, 0x19, 0xD3};
    EXPECT_EQ(run(stream, "copy"), filter_exit_input_read_to_end);
    EXPECT_EQ(read_file("out"), escaped(text("one")) + escaped(text("two") + bytes{0x99, 0x19, 0xD3}));
}

TEST_F(filter, converter_outputs_around_the_window_size) {
    // Must stay the same as the pattern in the test converter, which produces the bytes compared
    // here. Each run of nine bytes contains two places that need an escape, so the encoded form is
    // longer than the segment.
    const uint8_t pattern[] = {0x99, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFE, 0x41};
    // The sizes include one byte below, exactly at and one byte above 65536, then three windows
    // and a remainder. Two segments are sent, so that whatever the first leaves in the buffers
    // would show in the second.
    for (size_t size : {0, 1, 65535, 65536, 65537, 3 * 65536 + 5}) {
        bytes produced(size);
        for (size_t i = 0; i < size; ++i) produced[i] = pattern[i % sizeof pattern];
        EXPECT_EQ(run(escaped(text("a")) + escaped(text("b")), "bytes=" + std::to_string(size)),
                  filter_exit_input_read_to_end);
        EXPECT_EQ(read_file("out"), escaped(produced) + escaped(produced)) << size;
    }
}

TEST_F(filter, thousands_of_empty_segments) {
    bytes stream;
    // Each separator with nothing before it is a segment of length 0, so the counting converter
    // answers every one with the text 0.
    for (int i = 0; i < 5000; ++i) stream.insert(stream.end(), separator, separator + 4);
    EXPECT_EQ(run(stream, "count"), filter_exit_input_read_to_end);
    bytes expected;
    for (int i = 0; i < 5000; ++i) expected = expected + escaped(text("0"));
    EXPECT_EQ(read_file("out"), expected);
}

TEST_F(filter, shim_reads_whole_items_and_then_nothing) {
    struct example {
        size_t segment_size;
        std::string mode, counts;
    };
    // The counts are whole items per call. For 10000 bytes, two calls give 4096 and the third
    // gives the remaining 1808; for 10 bytes in items of 4, two items fit and the last two bytes
    // count for nothing. An item size of 0 gives 0 at once. The converter stops after two zeros in
    // a row, so each list ends in 0,0.
    const example examples[] = {
        {10000, "items=1,4096", "4096,4096,1808,0,0"},
        {8192, "items=1,4096", "4096,4096,0,0"},
        {10, "items=4,3", "2,0,0"},
        {10, "items=0,3", "0,0"},
        {0, "items=1,4096", "0,0"},
    };
    for (const example& e : examples) {
        EXPECT_EQ(run(escaped(bytes(e.segment_size, 0x5A)), e.mode), filter_exit_input_read_to_end);
        EXPECT_EQ(read_file("out"), escaped(text(e.counts))) << e.mode;
    }
}

// --- the executables ---

std::string binary(const char* name) { return std::string(QEX_BINARY_DIR) + "/" + name; }

// The filters under test: unqex with the real converter and with the test
// converter (other builds of the same, for the portable context switch).
#if !defined(QEX_REAL_FILTER)
#define QEX_REAL_FILTER "unqex"
// The guard above looks at QEX_REAL_FILTER alone, so a build that defines it has to define
// QEX_TEST_FILTER too.
#define QEX_TEST_FILTER "tests/unqex_test"
#endif
const std::string real_filter = binary(QEX_REAL_FILTER);
const std::string test_filter = binary(QEX_TEST_FILTER);

// Runs the command in bash, since some tests need process substitution and PIPESTATUS. It is
// wrapped in single quotes, so a command must not contain one and uses escaped double quotes
// instead. The result is the exit code, or -1 when the shell itself was ended by a signal.
int shell(const std::string& command) {
    int status = std::system(("bash -c '" + command + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(filter, a_short_command_line_prints_the_usage_to_stderr) {
    // These lists hold one, none, three, two and two arguments, all below the four needed.
    // --version next to another argument is treated as an ordinary word.
    for (std::string arguments : {" --help", "", " x - -", " --version x", " x --version"}) {
        EXPECT_EQ(shell(real_filter + arguments + " > " + path("out") + " 2> " + path("err")),
                  filter_exit_too_few_arguments);
        EXPECT_EQ(read_file("out"), bytes{});
        bytes err = read_file("err");
        // rfind with position 0 can match at the start alone, which makes it a prefix test.
        EXPECT_EQ(std::string(err.begin(), err.end()).rfind("usage: unqex NAME INPUT OUTPUT ARG", 0), 0u);
    }
}

// "--version" alone tells the version; the filter's command line stays as
// it is (four arguments or more, whatever they say).
TEST_F(filter, version_alone_prints_the_version) {
    EXPECT_EQ(shell(real_filter + " --version > " + path("out") + " 2> " + path("err")), 0);
    bytes out = read_file("out");
    EXPECT_EQ(std::string(out.begin(), out.end()).rfind("unqex ", 0), 0u);
    EXPECT_EQ(read_file("err"), bytes{});
    // With four arguments --version is just the NAME, so the filter runs as usual on an empty
    // standard input and exits with 0.
    EXPECT_EQ(shell(real_filter + " --version - " + path("copy") + " x < /dev/null"), 0);
    EXPECT_EQ(read_file("copy"), bytes{});
}

TEST_F(filter, pipes_in_small_pieces_with_pauses) {
    const std::string& tool = test_filter;
    // The first pause falls inside the separator and the second inside the segment cde, which then
    // ends with the input and not with a separator. In \xffcd, bash's printf takes two hex digits,
    // so the byte FF is followed by the text cd.
    std::string feed = "printf \"ab\\x99\\x19\"; sleep 0.2; printf \"\\xd3\\xffcd\"; sleep 0.2; printf e";
    EXPECT_EQ(shell("(" + feed + ") | " + tool + " x - - copy > " + path("out")), 0);
    EXPECT_EQ(read_file("out"), escaped(text("ab")) + escaped(text("cde")));
}

TEST_F(filter, a_stream_larger_than_the_read_ahead_comes_through_from_a_file_and_a_pipe) {
    // Segments of sizes around the read-ahead thread's pieces of 256 KiB,
    // with separator bytes inside, over several turns of its ring of 2 MiB.
    bytes stream;
    // The sizes lie just below, at and above 262144, and 4194304 is twice the ring. One round adds
    // up to 9229320 bytes, so two rounds go through the 2 MiB ring more than eight times.
    size_t sizes[] = {0, 1, 262143, 262144, 262145, 1048579, 3, 4194304, 700001, 0, 2500000};
    for (size_t round = 0; round < 2; ++round) {
        for (size_t size : sizes) {
            bytes segment(size);
            for (size_t i = 0; i < size; ++i) segment[i] = static_cast<uint8_t>(i * 31 + i / 1001 + round);
            // Plants a separator at offset 7 and then every 99991 bytes, a step that does not
            // divide the 256 KiB pieces, so the escapes fall at varying places in them. The bound
            // keeps all four bytes inside the segment and leaves the sizes 0, 1 and 3 alone.
            for (size_t i = 7; i + 4 < size; i += 99991) std::copy(separator, separator + 4, segment.begin() + i);
            bytes piece = escaped(segment);
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
    }
    // The copy converter gives each segment back as it came.
    const bytes& expected = stream;
    write_file("in", stream);
    const std::string& tool = test_filter;
    EXPECT_EQ(shell(tool + " x " + path("in") + " " + path("out") + " copy"), 0);
    EXPECT_EQ(read_file("out"), expected);
    // The same stream again through a pipe, where a read can return less than was asked for,
    // unlike the regular file above.
    EXPECT_EQ(shell("cat " + path("in") + " | " + tool + " x - - copy > " + path("out")), 0);
    EXPECT_EQ(read_file("out"), expected);
}

TEST_F(filter, a_segment_of_several_hundred_mebibytes) {
    const std::string& tool = test_filter;
    // 300 MB of 99 19 D3 41 groups: the decoder holds and replays at every group.
    std::string make = "(yes $(printf \"\\x99\\x19\\xd3\") | tr \"\\n\" A | head -c 300000000) 2>/dev/null";
    // yes repeats the three bytes with a newline, tr turns the newline into 41, and head cuts the
    // stream at 300000000 bytes, or 75 million groups. No separator occurs, so it is a single
    // segment ended by the end of input.
    EXPECT_EQ(shell(make + " | " + tool + " x - - count > " + path("out")), 0);
    EXPECT_EQ(read_file("out"), escaped(text("300000000")));
    // cmp compares two generated streams, so neither is stored. A 41 after 99 19 D3 needs no
    // escape, and the expected output is therefore the input plus one separator.
    EXPECT_EQ(shell("cmp <(" + make + " | " + tool + " x - - copy) <(" + make + "; printf \"\\x99\\x19\\xd3\\xff\")"),
              0);
}

// A filter run as a co-process: the test writes into its standard input and
// reads its standard output through pipes.
struct co_process {
    // The value -1 marks a process or descriptor that was never made or is already given up, and
    // the destructor skips it.
    pid_t pid = -1;
    int to_filter = -1;
    int from_filter = -1;

    explicit co_process(std::vector<std::string> arguments) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must drop its copy of in[1] above all. While a write end stays open the
            // filter would never see the end of its input, and finish() would wait forever.
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers or
            // flushing the buffers copied from the test process.
            _exit(127);
        }
        close(in[0]);
        // With the parent's copy of the write end closed, receive sees the end of the stream once
        // the filter exits.
        close(out[1]);
        to_filter = in[1];
        from_filter = out[0];
    }
    ~co_process() {
        if (to_filter >= 0) close(to_filter);
        if (from_filter >= 0) close(from_filter);
        if (pid > 0) {
            // Reached when a test ends without finish(), for example after a failed assertion. The
            // kill keeps waitpid from blocking on a filter that still runs.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void send(const bytes& data) const {
        // Nothing reads the filter's output during this write, so data larger than a pipe holds
        // relies on the filter to keep taking input meanwhile.
        ASSERT_EQ(write(to_filter, data.data(), data.size()), ssize_t(data.size()));
    }
    // Reads exactly `size` bytes; fewer when nothing more comes within 20
    // seconds (a filter waiting for more input would hang the caller).
    bytes receive(size_t size) const {
        bytes got;
        uint8_t buffer[65536];
        while (got.size() < size) {
            pollfd wait = {from_filter, POLLIN, 0};
            if (poll(&wait, 1, 20000) <= 0) break;
            // Asks for no more than is still missing, so bytes of a following answer stay in the
            // pipe for the next call.
            ssize_t n = read(from_filter, buffer, std::min(sizeof buffer, size - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // Closes the filter's input and returns its exit code.
    int finish() {
        close(to_filter);
        // Clearing the descriptor here and the pid below keeps the destructor from closing or
        // killing them a second time.
        to_filter = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(filter, answers_each_segment_before_the_next_arrives) {
    // The copy converter streams; a segment ends at its separator.
    co_process copy({test_filter, "x", "-", "-", "copy"});
    bytes big(150000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13 + i / 97);
    // Each segment is sent only after the whole answer to the one before has been read, so a
    // filter that waited for later input would run into the timeout. The list includes a segment
    // that is itself a separator, and an empty one.
    for (const bytes& segment : {text("first"), big, bytes{0x99, 0x19, 0xD3, 0xFF}, bytes{}}) {
        copy.send(escaped(segment));
        EXPECT_EQ(copy.receive(escaped(segment).size()), escaped(segment));
    }
    // The first half of a segment does not hold back the answer to the one
    // before it.
    bytes next = escaped(text("second half"));
    // Sends a complete segment together with the four bytes "seco" of the next one.
    copy.send(escaped(text("whole")) + bytes(next.begin(), next.begin() + 4));
    EXPECT_EQ(copy.receive(escaped(text("whole")).size()), escaped(text("whole")));
    copy.send(bytes(next.begin() + 4, next.end()));
    EXPECT_EQ(copy.receive(next.size()), next);
    EXPECT_EQ(copy.finish(), 0);

    // The real filter converts each container as soon as its separator is in.
    std::ifstream containers(std::string(QEX_SOURCE_DIR) + "/samples/samples.qexb", std::ios::binary);
    std::ifstream jpegs(std::string(QEX_SOURCE_DIR) + "/samples/samples.jpgb", std::ios::binary);
    std::vector<byte_string> in = split_batch_stream(bytes(std::istreambuf_iterator<char>(containers), {}));
    std::vector<byte_string> out = split_batch_stream(bytes(std::istreambuf_iterator<char>(jpegs), {}));
    // Containers and JPEG files are paired by index, so the two sample streams must hold equally
    // many segments.
    ASSERT_EQ(in.size(), out.size());
    co_process unqex({real_filter, "x", "-", "-", "x"});
    for (size_t i = 0; i < in.size(); ++i) {
        unqex.send(escaped(in[i]));
        EXPECT_EQ(unqex.receive(escaped(out[i]).size()), escaped(out[i])) << "container " << i;
    }
    EXPECT_EQ(unqex.finish(), 0);
}

#if QEX_COMPACT
TEST_F(filter, compact_segments_are_rebuilt_and_bad_ones_give_empty_segments) {
    std::ifstream containers(std::string(QEX_SOURCE_DIR) + "/samples/samples.qexb", std::ios::binary);
    std::ifstream jpegs(std::string(QEX_SOURCE_DIR) + "/samples/samples.jpgb", std::ios::binary);
    std::vector<byte_string> plain = split_batch_stream(bytes(std::istreambuf_iterator<char>(containers), {}));
    std::vector<byte_string> files = split_batch_stream(bytes(std::istreambuf_iterator<char>(jpegs), {}));
    ASSERT_EQ(plain.size(), files.size());
    bytes stream;
    std::vector<byte_string> expected;
    compact_context coder{};
    for (size_t i = 0; i < plain.size(); ++i) {
        bytes compact;
        ASSERT_TRUE(succeeded(make_compact_file(coder, plain[i].data(), plain[i].size(), files[i].data(),
                                                files[i].size(), 1, compact)));
        // The compact file, a damaged copy, a copy of another version, a
        // copy cut short, then the plain container: each gives one segment.
        bytes damaged = compact;
        // Flips a single bit in the middle of the file.
        damaged[damaged.size() / 2] ^= 0x10;
        bytes other_version = compact;
        other_version[4] = compact_format_version + 1;
        bytes cut(compact.begin(), compact.end() - 3);
        for (const bytes& segment : {compact, damaged, other_version, cut, plain[i]})
            stream = stream + escaped(segment);
        // Parallel to the list above: the three bad copies give empty segments, while the compact
        // file and the plain container both give the JPEG file. The container comes last, to show
        // that conversion still works after the failures.
        for (const bytes& segment : {files[i], bytes{}, bytes{}, bytes{}, files[i]}) expected.push_back(segment);
    }
    free_compact_context(coder);
    write_file("in", stream);
    // Bad segments do not change the exit code; they show in the output alone.
    ASSERT_EQ(shell(real_filter + " x " + path("in") + " " + path("out") + " x"), filter_exit_input_read_to_end);
    EXPECT_EQ(split_batch_stream(read_file("out")), expected);
}
#endif

TEST_F(filter, once_its_files_are_open_the_filter_may_only_read_write_and_manage_memory) {
#if !QEX_CONFINE
    GTEST_SKIP() << "built without confinement (QEX_CONFINE off)";
#endif
    for (std::string call : {"open", "socket", "fork", "write-input"}) {
        // Unconfined (in this process) the call is made and the run goes on.
        EXPECT_EQ(run(escaped(text("abc")), "call=" + call), filter_exit_input_read_to_end);
        // The converter ignores the result of the call, so "made" shows that the call returned,
        // not that it succeeded.
        EXPECT_EQ(read_file("out"), escaped(text("made"))) << call;
        // The filter itself is killed by it.
        const std::string& tool = test_filter;
        // bash reports a process ended by signal n as 128 + n, and SIGSYS is the signal Linux
        // sends for a system call that is not allowed.
        EXPECT_EQ(shell("printf abc | " + tool + " x - " + path("out") + " call=" + call), 128 + SIGSYS) << call;
    }
}

TEST_F(filter, write_failures_are_reported) {
    const std::string& tool = test_filter;
    // /dev/full can be opened for writing, but writes to it fail as if the device had no space
    // left, so the error appears after the files are open.
    EXPECT_EQ(shell("printf abc | " + tool + " x - /dev/full copy"), filter_exit_write_failed);
    // The reader closes the pipe at once; the writer must see EPIPE, not die.
    EXPECT_EQ(shell("head -c 10000000 /dev/zero 2>/dev/null | " + tool +
                    " x - - copy | (exec 0<&-; true); exit ${PIPESTATUS[1]}"),
              filter_exit_write_failed);
}

TEST_F(filter, unqex_exports_only_the_four_shim_functions) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build exports the sanitizer's own symbols";
#endif
    std::string out = path("symbols");
    // The third column of nm is the symbol name. The dollar sign is escaped because the awk
    // program stands in double quotes, where bash would expand it.
    ASSERT_EQ(shell("nm -D --defined-only " + real_filter + " | awk \"{print \\$3}\" | sort > " + out), 0);
    bytes listed = read_file("symbols");
    std::string names(listed.begin(), listed.end());
    for (const char* name : {"fclose1\n", "fopen1\n", "fread1\n", "fwrite1\n"})
        EXPECT_NE(names.find(name), std::string::npos) << name;
    // Linker-made symbols and copies of the C library's own (name@version)
    // aside, nothing else of the program is exported.
    std::string rest;
    size_t start = 0;
    // Relies on a newline after every name, as sort writes it. Without one, find would return
    // npos, start would wrap to 0 and the loop would begin again.
    while (start < names.size()) {
        size_t end = names.find('\n', start);
        std::string name = names.substr(start, end - start);
        start = end + 1;
        if (name.rfind("fopen1", 0) == 0 || name.rfind("fread1", 0) == 0 || name.rfind("fwrite1", 0) == 0 ||
            name.rfind("fclose1", 0) == 0 || name == "_IO_stdin_used" || name.empty() ||
            name.find('@') != std::string::npos)
            continue;
        rest += name + " ";
    }
    EXPECT_EQ(rest, "");
}

}  // namespace
