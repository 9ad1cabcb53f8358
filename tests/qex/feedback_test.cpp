// What qex says while it works: a progress line when standard error is a
// terminal, a one-line summary at the end, each file's fate with -v, and
// nothing but errors with -q.
#include "command_fixture.h"

namespace {

TEST_F(command_test, a_summary_at_the_end_each_file_with_v_only_errors_with_q) {
    struct say_case {
        const char* arguments;
        int status;
        std::vector<std::string> said;      // on standard error
        std::vector<std::string> not_said;
    };
    for (const say_case& c : {
             say_case{"pack a.jpg bad.jpg b.jpeg", 1,
                      {"qex: bad.jpg: not packed: not a JPEG file",
                       "qex: packed 2 files, ", " KiB (saving ", "%) in ", " s; 1 file refused\n"},
                      {"a.jpg:"}},
             say_case{"pack -v -f a.jpg", 0,
                      {"a.jpg: packed into a.jpg.qex (" + std::to_string(jpeg_a.size()) + " -> ",
                       "qex: packed 1 file, "},
                      {}},
             say_case{"pack -q -f a.jpg bad.jpg", 1, {"qex: bad.jpg: not packed: not a JPEG file"},
                      {"packed 1 file"}},
             say_case{"unpack -o back/ a.jpg.qex b.jpeg.qex", 0, {"qex: unpacked 2 files, "}, {"saving"}},
             say_case{"verify -q a.jpg a.jpg.qex", 0, {}, {"qex:"}},
         }) {
        EXPECT_EQ(run(std::string("$QEX ") + c.arguments), c.status) << c.arguments << ": " << err;
        for (const std::string& words : c.said) EXPECT_TRUE(contains(err, words)) << c.arguments << ": " << err;
        for (const std::string& words : c.not_said) EXPECT_FALSE(contains(err, words)) << c.arguments << ": " << err;
        if (contains(c.arguments, "-q")) {
            EXPECT_EQ(err.find('\n'), err.rfind('\n')) << "one line: " << err;
        }
    }
}

TEST_F(command_test, long_work_shows_progress_on_a_terminal) {
    // The second input is a pipe fed a second late, so the work is long; the
    // terminal comes from script(1). The line is redrawn with carriage
    // returns and erased before the summary.
    const char* slow_run = "rm -f late.jpg; mkfifo late.jpg\n"
                           "(sleep 1; timeout 20 sh -c 'cat b.jpeg > late.jpg') &\n"
                           "script -qec \"$QEX pack %s a.jpg late.jpg bad.jpg\" /dev/null; wait";
    char command[512];
    std::snprintf(command, sizeof command, slow_run, "");
    EXPECT_EQ(run(command), 0);
    EXPECT_TRUE(contains(out, "\rqex: 2/3 files, ")) << out;
    EXPECT_TRUE(contains(out, "/s")) << out;
    EXPECT_TRUE(contains(out, "qex: packed 2 files")) << out;
    std::snprintf(command, sizeof command, slow_run, "-q -f");
    EXPECT_EQ(run(command), 0);
    EXPECT_FALSE(contains(out, "files, ")) << out;
    EXPECT_TRUE(contains(out, "qex: bad.jpg: not packed")) << out;
    // Without a terminal, no progress line.
    EXPECT_EQ(run("rm -f late.jpg; mkfifo late.jpg\n"
                  "(sleep 1; timeout 20 sh -c 'cat b.jpeg > late.jpg') &\n"
                  "$QEX pack -f a.jpg late.jpg; wait"),
              0);
    EXPECT_FALSE(contains(err, "\r")) << err;
}

}  // namespace
