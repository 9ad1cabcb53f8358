// What qex never does to files: replace anything but a regular file, widen
// permissions, overwrite an input, replace a file another run made
// meanwhile, leave temporaries behind when stopped or killed, or go on
// writing after the disk is full.
#include "command_fixture.h"

#include "batch_stream.h"
#include "container_checks.h"

namespace {

using bytes = std::vector<uint8_t>;
using names = std::vector<std::string>;

TEST_F(command_test, devices_pipes_and_links_are_written_into_never_replaced) {
    ASSERT_EQ(run("mknod mynull c 1 3 && mkfifo pipe && $QEX pack -f -o mynull a.jpg"), 0) << err;
    EXPECT_TRUE(S_ISCHR(status_of("mynull").st_mode));
    ASSERT_EQ(run("cat pipe > from-pipe & $QEX pack -o pipe b.jpeg; wait"), 0) << err;
    EXPECT_TRUE(S_ISFIFO(status_of("pipe").st_mode));
    EXPECT_EQ(get("from-pipe"), compact_proven(jpeg_b));
    // A symbolic link is followed, not replaced.
    ASSERT_EQ(run("echo old > target && ln -s target link.qex && $QEX pack -f -o link.qex a.jpg"), 0) << err;
    struct stat link_status;
    ASSERT_EQ(lstat((directory + "/link.qex").c_str(), &link_status), 0);
    EXPECT_TRUE(S_ISLNK(link_status.st_mode));
    EXPECT_EQ(get("target"), compact_proven(jpeg_a));
    // Under a name qex makes itself, even -f leaves them alone.
    ASSERT_EQ(run("mkfifo a.jpg.qex && mknod b.jpeg.qex c 1 3"), 0);
    EXPECT_EQ(run("$QEX pack -f a.jpg b.jpeg"), 1);
    EXPECT_TRUE(contains(err, "qex: a.jpg.qex: exists and is not a regular file; it is never replaced")) << err;
    EXPECT_TRUE(contains(err, "qex: b.jpeg.qex: exists and is not a regular file")) << err;
    EXPECT_TRUE(S_ISFIFO(status_of("a.jpg.qex").st_mode));
    EXPECT_TRUE(S_ISCHR(status_of("b.jpeg.qex").st_mode));
}

TEST_F(command_test, outputs_get_the_inputs_permissions_and_time) {
    ASSERT_EQ(run("chmod 600 a.jpg && touch -d '2020-02-03 04:05:06' a.jpg && chmod 640 b.jpeg && "
                  "echo old > b.jpeg.qex && chmod 666 b.jpeg.qex"),
              0);
    ASSERT_EQ(run("$QEX pack a.jpg && $QEX pack -f b.jpeg && mkdir back && $QEX unpack -o back/ a.jpg.qex"), 0)
        << err;
    struct mode_case {
        const char* name;
        mode_t mode;
    };
    for (const mode_case& c : {mode_case{"a.jpg.qex", 0600}, mode_case{"b.jpeg.qex", 0640},
                               mode_case{"back/a.jpg", 0600}}) {
        EXPECT_EQ(status_of(c.name).st_mode & 07777, c.mode) << c.name;
    }
    EXPECT_EQ(status_of("a.jpg.qex").st_mtim.tv_sec, status_of("a.jpg").st_mtim.tv_sec);
    EXPECT_EQ(status_of("back/a.jpg").st_mtim.tv_sec, status_of("a.jpg").st_mtim.tv_sec);
    EXPECT_EQ(get("back/a.jpg"), jpeg_a);
    // A batch stream is as private as its most private input, and so are
    // the files unpacked from it.
    ASSERT_EQ(run("$QEX pack --batch s.qexb a.jpg b.jpeg && $QEX unpack --batch s.qexb -o restored"), 0) << err;
    EXPECT_EQ(status_of("s.qexb").st_mode & 0777, 0600u);
    EXPECT_EQ(status_of("restored/000002.jpg").st_mode & 0777, 0600u);
}

TEST_F(command_test, inputs_and_files_made_meanwhile_are_never_overwritten) {
    EXPECT_EQ(run("$QEX pack -f -o a.jpg a.jpg"), 1);
    EXPECT_TRUE(contains(err, "qex: a.jpg: is an input; it is never overwritten")) << err;
    EXPECT_EQ(run("ln a.jpg hardlink.jpg && $QEX pack -f --batch hardlink.jpg a.jpg"), 1);
    EXPECT_EQ(run("$QEX pack a.jpg && $QEX unpack -f -o a.jpg.qex a.jpg.qex"), 1);
    EXPECT_EQ(run("$QEX pack -f -o - a.jpg >> a.jpg"), 1);
    EXPECT_EQ(get("a.jpg"), jpeg_a);
    EXPECT_EQ(get("a.jpg.qex"), compact_proven(jpeg_a));
    // Two runs writing one name: both start while it does not exist; the one
    // that finishes second fails instead of replacing the other's file.
    ASSERT_EQ(run("mkfifo first.jpg second.jpg\n"
                  "$QEX pack -o same.qex first.jpg 2> first.err & one=$!\n"
                  "$QEX pack -o same.qex second.jpg 2> second.err & two=$!\n"
                  "sleep 0.3; cat b.jpeg > second.jpg; wait $two; echo second $?\n"
                  "cat a.jpg > first.jpg; wait $one; echo first $?"),
              0);
    EXPECT_EQ(out, "second 0\nfirst 1\n");
    EXPECT_TRUE(contains(text("first.err"), "qex: same.qex: exists (use -f to overwrite it)")) << text("first.err");
    EXPECT_EQ(get("same.qex"), compact_proven(jpeg_b));
    EXPECT_EQ(files_below("."), (names{".script.sh", ".stderr.txt", ".stdout.txt", "a.jpg", "a.jpg.qex", "b.jpeg",
                                       "bad.jpg", "first.err", "first.jpg", "hardlink.jpg", "same.qex", "second.err",
                                       "second.jpg", "short.jpg"}));
}

TEST_F(command_test, a_stopped_or_killed_run_leaves_no_temporary) {
    // The run waits on a pipe as its second input, with its batch stream
    // open. Unnamed temporaries vanish with the process; where /proc is
    // hidden, qex falls back to a named temporary and removes it itself.
    std::string hide_proc = privileged() ? "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' " : "";
    struct stop_case {
        const char* signal;
        bool named_temporary;
    };
    for (const stop_case& c : {stop_case{"TERM", false}, stop_case{"KILL", false}, stop_case{"INT", true},
                               stop_case{"TERM", true}, stop_case{"HUP", true}}) {
        if (c.named_temporary && hide_proc.empty()) continue;
        // A shell starts background commands with SIGINT ignored; qex keeps
        // an ignored signal ignored (as under nohup), so restore it here.
        std::string runner = std::string("env --default-signal=INT ") + (c.named_temporary ? hide_proc : "");
        ASSERT_EQ(run("rm -f pipe.jpg; mkfifo pipe.jpg\n" + runner +
                      "$QEX pack --batch out.qexb a.jpg pipe.jpg & pid=$!\nsleep 0.5; ls; kill -" + c.signal +
                      " $pid; wait $pid; echo status $?; ls"),
                  0);
        std::string during = out.substr(0, out.find("status"));
        std::string after = out.substr(out.find("status"));
        EXPECT_EQ(contains(during, "out.qexb.qex-partial-"), c.named_temporary) << c.signal << ":\n" << out;
        EXPECT_FALSE(contains(after, "out.qexb")) << c.signal << ":\n" << out;
        EXPECT_FALSE(contains(after, "status 0")) << c.signal;
    }
}

TEST_F(command_test, a_full_disk_stops_the_run_at_its_first_error) {
    if (!privileged()) GTEST_SKIP() << "needs root to mount a small filesystem";
    // Ten JPEG files of one page each into a filesystem of four pages.
    put("ten.qexb", build_batch_stream(std::vector<bytes>(10, pack_proven(jpeg_a))));
    for (int i = 1; i <= 10; ++i) put("in/" + std::to_string(i) + ".jpg", jpeg_a);
    const char* small_disk = "mkdir -p small && unshare -m sh -c 'mount -t tmpfs -o size=16k none small && ";
    EXPECT_EQ(run(std::string(small_disk) + "$QEX unpack --batch ten.qexb -o small; echo status $?; ls -a small' 0"), 0);
    EXPECT_TRUE(contains(out, "status 1")) << out;
    EXPECT_TRUE(contains(err, "No space left on device; stopped at segment 5")) << err;
    EXPECT_TRUE(contains(out, ".\n..\n000001.jpg\n000002.jpg\n000003.jpg\n000004.jpg\n")) << out;
    EXPECT_FALSE(contains(out, "000005.jpg")) << out;

    EXPECT_EQ(run(std::string(small_disk) + "$QEX pack -r -o small in; echo status $?; ls -a small' 0"), 0);
    EXPECT_TRUE(contains(out, "status 1")) << out;
    EXPECT_TRUE(contains(err, "No space left on device")) << err;
    EXPECT_TRUE(contains(err, "stopped at this write error; ")) << err;
    // The files after the error were not reached, not refused.
    EXPECT_TRUE(contains(err, " not reached\n")) << err;
    EXPECT_TRUE(contains(err, "; 1 file failed; ")) << err;
    EXPECT_FALSE(contains(err, "refused")) << err;
    EXPECT_FALSE(contains(out, "partial")) << out;
}

}  // namespace
