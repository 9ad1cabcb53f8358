// Hostile packed files through every command: a damaged one fails loudly
// (exit 1, its name), a damaged batch stream loses no file silently, and no
// command goes past the memory limit: a valid file whose container and JPEG
// file do not fit is refused with the reason, one that fits stays within it
// (peak measured).
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch_stream.h"
#include "qex/file_access.h"
#include "qex/output_plan.h"
#include "command_fixture.h"
#include "hostile_files.h"
#include "jpeg_segments.h"

namespace {

// A sanitizer's shadow memory makes every program far larger than it is:
// peaks are compared with the limit only in plain builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool peaks_are_real = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool peaks_are_real = false;
#else
constexpr bool peaks_are_real = true;
#endif
#else
constexpr bool peaks_are_real = true;
#endif

// Runs a shell command line in `directory` and returns its exit status and
// peak resident memory in KiB.
int run_measured(const std::string& directory, const std::string& line, long& peak_kib) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        const std::string script =
            "export QEX='" QEX_BINARY_DIR "/qex' UNQEX='" QEX_BINARY_DIR "/unqex'; " + line;
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class hostile_command_test : public command_test {};

TEST_F(hostile_command_test, a_damaged_file_fails_loudly_in_every_command) {
    put("appended.qex", whole_file_compact() + noise(25, 1));
    const bytes flat = compact_of_container(flat_container(1024, 1024, 3, 0, false));
    put("band.qex", with_bands(flat, {128}, {noise(64, 2)}));
    put("stated.qex", stated_skeleton(500u << 20, noise(16, 5)));
    for (const char* name : {"appended.qex", "band.qex", "stated.qex"}) {
        for (const std::string command : {"unpack -o out.jpg", "verify", "info"}) {
            EXPECT_EQ(run("$QEX " + command + " " + name), 1) << command << " " << name;
            EXPECT_TRUE(contains(err + out, name)) << "[" << command << "] " << name << ": [" << err << "] [" << out << "]";
        }
        EXPECT_EQ(run(std::string("$UNQEX x ") + name + " out.jpgb x"), 0);
        EXPECT_EQ(get("out.jpgb"), build_batch_stream({{}})) << name;  // one empty segment
    }
}

TEST_F(hostile_command_test, a_damaged_separator_loses_no_file_silently) {
    // A whole-file compact file, then another file: a flipped bit in the
    // separator between them merges the two, which is damage, reported.
    const bytes whole = whole_file_compact();
    const bytes small = compact_of_container(flat_container(16, 16, 3, 0, false));
    bytes stream = build_batch_stream({small, whole, small});
    stream[small.size() + 4 + whole.size() + 1] ^= 0x10;
    put("damaged.qexb", stream);
    EXPECT_EQ(run("$QEX unpack --batch damaged.qexb -o restored/"), 1) << err;
    EXPECT_TRUE(contains(err, "segment 2")) << err;
    EXPECT_EQ(files_below("restored").size(), 1u);
}

TEST_F(hostile_command_test, the_memory_limit_holds_at_its_edge) {
    // A flat 1024x1024 progressive image of 64 DC scans with a 16-bit code:
    // a 6 MiB container and a 6 MiB JPEG file from a file of a few hundred
    // bytes.
    const bytes bomb = compact_of_container(flat_container(1024, 1024, 3, 64, true));
    ASSERT_FALSE(bomb.empty());
    put("bomb.qex", bomb);
    // The file, its container and its JPEG file; twice the JPEG file for the
    // parts the rebuild's helpers code beside it.
    const size_t need = bomb.size() + 2 * 3 * 128 * 16384;
    const size_t need_with_parts = need + 3 * 128 * 16384;
    const size_t mib = size_t(1) << 20;
    // qex's budget is the limit less a quarter of it, at most 8 MiB; unqex
    // needs 16 MiB beside the file. The largest limit (in MiB) that qex
    // refuses the file under, and one that both take it under.
    size_t too_small = 1;
    while ((too_small + 1) * mib - std::min((too_small + 1) * mib / 4, 8 * mib) < need) ++too_small;
    const size_t enough = (need_with_parts + 16 * mib) / mib + 2;
    for (const std::string command : {"unpack -f -o out.jpg bomb.qex", "verify bomb.qex", "info bomb.qex"}) {
        long peak = 0;
        EXPECT_EQ(run_measured(directory, "QEX_MEMORY_LIMIT=" + std::to_string(too_small) + "M $QEX " + command, peak), 1) << command;
        EXPECT_EQ(run("QEX_MEMORY_LIMIT=" + std::to_string(too_small) + "M $QEX " + command), 1) << command;
        EXPECT_TRUE(contains(err + out, "more than the memory limit")) << command << ": " << err << out;
        EXPECT_EQ(run_measured(directory, "QEX_MEMORY_LIMIT=" + std::to_string(enough) + "M $QEX " + command, peak),
                  0) << command;
        if (peaks_are_real) {
            EXPECT_LE(size_t(peak) * 1024, enough * mib) << command;
        }
    }
    long peak = 0;
    EXPECT_EQ(run_measured(directory, "QEX_MEMORY_LIMIT=" + std::to_string(too_small) + "M $UNQEX x bomb.qex o x",
                           peak), 0);
    EXPECT_EQ(get("o"), build_batch_stream({{}}));
    EXPECT_EQ(run_measured(directory, "QEX_MEMORY_LIMIT=" + std::to_string(enough) + "M $UNQEX x bomb.qex o x", peak),
              0);
    EXPECT_GT(get("o").size(), size_t(3 * 2 * 16384 * 64));
    if (peaks_are_real) {
        EXPECT_LE(size_t(peak) * 1024, enough * mib);
    }
}

TEST_F(hostile_command_test, special_files_in_a_folder_are_said_and_never_waited_on) {
    // A named pipe and a link to nothing among the files of a folder are
    // named, not skipped; the pipe is never opened to wait for a writer.
    ASSERT_EQ(run("mkdir in && cp a.jpg in/ && mkfifo in/pipe.jpg && ln -s nowhere in/gone.jpg"), 0);
    EXPECT_EQ(run("timeout 20 $QEX pack -r -o out in"), 1) << err;
    EXPECT_TRUE(contains(err, "qex: in/pipe.jpg: not a regular file (a named pipe): left alone")) << err;
    EXPECT_TRUE(contains(err, "qex: in/gone.jpg: a symbolic link to nothing")) << err;
    EXPECT_EQ(get("out/a.jpg.qex"), compact_proven(jpeg_a));
    // One that takes a file's place after the walk is refused at its open.
    std::vector<uint8_t> contents;
    input_facts facts;
    std::string error;
    EXPECT_FALSE(read_input(input_name{directory + "/in/pipe.jpg", "pipe.jpg"}, contents, 1 << 20, facts, error));
    EXPECT_EQ(error, "not a regular file (a named pipe): left alone");
}

TEST_F(hostile_command_test, a_planted_link_in_the_output_tree_is_never_followed) {
    ASSERT_EQ(run("mkdir -p in/sub out outside && cp a.jpg in/sub/ && cp a.jpg in/b.jpg && echo keep > outside/victim"
                  " && ln -s ../outside out/sub && ln -s ../outside/victim out/b.jpg.qex"),
              0);
    EXPECT_EQ(run("$QEX pack -f -r -o out in"), 1) << err;
    EXPECT_TRUE(contains(err, "qex: out/b.jpg.qex: is a symbolic link; a name qex makes is never followed nor "
                              "replaced")) << err;
    EXPECT_TRUE(contains(err, "out/sub is a symbolic link in the output tree; it is never followed")) << err;
    EXPECT_EQ(files_below("outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(text("outside/victim"), "keep\n");
    // A link the user names as the output is followed, as before.
    EXPECT_EQ(run("echo old > outside/target.qex && ln -s outside/target.qex named.qex && "
                  "$QEX pack -f -o named.qex a.jpg"),
              0) << err;
    EXPECT_EQ(get("outside/target.qex"), compact_proven(jpeg_a));
}

TEST_F(hostile_command_test, a_name_cannot_fake_a_message_line) {
    ASSERT_EQ(run("mkdir in && printf x > \"in/$(printf 'evil\\nqex: a.jpg: packed\\033[2K')x.jpg\""), 0) << err;
    EXPECT_EQ(run("$QEX pack -r -o out in"), 1);
    EXPECT_TRUE(contains(err, "qex: in/evil\\nqex: a.jpg: packed\\x1b[2Kx.jpg: not packed: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // the refusal and the summary
}

TEST_F(hostile_command_test, a_reused_inode_is_not_taken_for_a_file_written) {
    // A file this run wrote, then replaced by another program: the system may
    // give its inode to a later file, which is not "already written"; the
    // file as the run left it (same inode, same change time) is.
    output_plan plan{};
    plan.force = true;
    const std::string path = directory + "/out.qex";
    put("out.qex", jpeg_a);
    file_identity identity;
    struct stat info;
    ASSERT_TRUE(identify_file(path, identity, &info));
    std::string error;
    plan.written[identity] = info.st_ctim;
    EXPECT_FALSE(output_allowed(plan, named_place(path), error));
    EXPECT_EQ(error, "was already written by this command");
    struct timespec earlier = info.st_ctim;
    earlier.tv_sec -= 1;
    plan.written[identity] = earlier;
    error.clear();
    EXPECT_TRUE(output_allowed(plan, named_place(path), error)) << error;
}

}  // namespace
