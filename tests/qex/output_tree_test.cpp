// Output trees: a symbolic link planted in one (a folder of the tree, or a
// file's name) is never followed, by any command that writes a tree, also
// when a folder is swapped for a link while the run goes on; a link the user
// names (the -o root, an -o file) is followed, as any path given.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "command_fixture.h"

namespace {

using names = std::vector<std::string>;

TEST_F(command_test, a_link_planted_anywhere_in_an_output_tree_is_refused) {
    ASSERT_EQ(run("mkdir -p in/x/y in/z outside && cp a.jpg in/x/y/deep.jpg && cp a.jpg in/top.jpg && "
                  "cp a.jpg in/z/ok.jpg && echo keep > outside/victim && $QEX pack -q -r in && "
                  "$QEX pack -q --batch in.qexb a.jpg"),
              0) << err;
    struct planted_case {
        const char* setup;    // plants the links, in the test's folder
        const char* command;  // its outputs go through them
        std::vector<std::string> refusals;
    };
    const planted_case cases[] = {
        // A folder deep in a mirrored tree, and a file's name there.
        {"mkdir -p out/x && ln -s ../../outside out/x/y && ln -s ../outside/victim out/top.jpg.qex",
         "$QEX pack -f -r -o out in",
         {"qex: out/x/y/deep.jpg.qex: out/x/y is a symbolic link in the output tree; it is never followed",
          "qex: out/top.jpg.qex: is a symbolic link; a name qex makes is never followed nor replaced"}},
        // The same for unpack, and with -u, which replaces what is older.
        {"mkdir -p back && ln -s ../outside back/x && ln -s ../outside/victim back/top.jpg",
         "$QEX unpack -u -r -o back in",
         {"qex: back/x/y/deep.jpg: back/x is a symbolic link in the output tree; it is never followed",
          "qex: back/top.jpg: is a symbolic link; a name qex makes is never followed nor replaced"}},
        // Beside the inputs, in the tree -r walks.
        {"ln -sf ../outside/victim in/top.jpg.qex", "$QEX pack -f -r in",
         {"qex: in/top.jpg.qex: is a symbolic link; a name qex makes is never followed nor replaced"}},
        // The files of a batch stream.
        {"mkdir -p restored && ln -s ../outside/victim restored/000001.jpg",
         "$QEX unpack -f --batch in.qexb -o restored",
         {"qex: restored/000001.jpg: is a symbolic link; a name qex makes is never followed nor replaced"}},
    };
    for (const planted_case& c : cases) {
        ASSERT_EQ(run(c.setup), 0) << c.setup << ": " << err;
        EXPECT_EQ(run(c.command), 1) << c.command;
        for (const std::string& refusal : c.refusals) EXPECT_TRUE(contains(err, refusal)) << c.command << ":\n" << err;
        EXPECT_EQ(files_below("outside"), names{"victim"}) << c.command;
        EXPECT_EQ(text("outside/victim"), "keep\n") << c.command;
    }
    // What the links did not stand in the way of was written.
    EXPECT_EQ(get("out/z/ok.jpg.qex"), compact_proven(jpeg_a));
    EXPECT_EQ(get("back/z/ok.jpg"), jpeg_a);
    EXPECT_EQ(get("in/z/ok.jpg.qex"), compact_proven(jpeg_a));
}

TEST_F(command_test, a_link_the_user_names_as_the_output_root_is_followed) {
    ASSERT_EQ(run("mkdir -p in/sub elsewhere && cp a.jpg in/sub/ && ln -s elsewhere root && "
                  "$QEX pack -r -o root in && $QEX unpack -r -o root/back/ root"),
              0) << err;
    EXPECT_EQ(get("elsewhere/sub/a.jpg.qex"), compact_proven(jpeg_a));
    EXPECT_EQ(get("elsewhere/back/sub/a.jpg"), jpeg_a);
}

// Swaps the folder `folder` for a link to `target` and back, each time in
// one step (the folder is never missing, so qex never makes it again), as
// fast as it can until told to stop.
void swap_folder_for_link(const std::string& folder, const std::string& target, const std::atomic<bool>& stop) {
    const std::string link = folder + ".link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    while (!stop.load()) {
        ASSERT_EQ(::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        ASSERT_EQ(::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
        std::this_thread::yield();
    }
    ::unlink(link.c_str());
}

TEST_F(command_test, a_folder_swapped_for_a_link_during_a_run_is_never_followed) {
    // Many small files into one folder of the tree while another thread
    // swaps that folder for a link to a folder outside and back. Each file
    // goes into the folder itself or is refused; none goes outside. Where
    // /proc is hidden, the named temporaries take the same way.
    std::string setup = "mkdir -p in/d out/d outside";
    for (int i = 0; i < 150; ++i) setup += " && cp a.jpg in/d/" + std::to_string(i) + ".jpg";
    ASSERT_EQ(run(setup), 0) << err;
    std::vector<std::string> runners{""};
    if (privileged()) runners.push_back("unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' ");
    const bytes packed = compact_proven(jpeg_a);
    for (const std::string& runner : runners) {
        bool refused = false;
        for (int attempt = 0; attempt < 8 && !refused; ++attempt) {
            std::atomic<bool> stop{false};
            std::thread swapper(swap_folder_for_link, directory + "/out/d", "../outside", std::cref(stop));
            const int status = run(runner + "$QEX pack -f --no-sync -r -o out in");
            stop = true;
            swapper.join();
            EXPECT_TRUE(status == 0 || status == 1) << status << ": " << err;
            refused = refused || contains(err, "out/d is a symbolic link in the output tree; it is never followed");
            ASSERT_EQ(files_below("outside"), names{}) << runner << "attempt " << attempt << ":\n" << err;
            for (const std::string& name : files_below("out")) {
                EXPECT_EQ(get("out/" + name), packed) << name;
                EXPECT_FALSE(contains(name, ".qex-partial-")) << name;
            }
        }
        EXPECT_TRUE(refused) << "the swap never met the run: " << runner;
    }
}

}  // namespace
