// qex on several files at once: a run with four threads (and one under a
// small memory limit) writes, prints and returns exactly what a run with one
// thread does, for a mix of real photos, damaged files, a missing one and one
// whose output exists, with files and with batch streams; and several threads
// keep the whole process within the memory limit.
#include <algorithm>
#include <filesystem>
#include <regex>

#include "command_fixture.h"
#include "jpeg_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Every twentieth photo of the corpus, in name order.
std::vector<fs::path> some_corpus_photos() {
    std::vector<fs::path> all;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator("../shared/corpus", missing)) {
        if (entry.path().extension() == ".jpg") all.push_back(entry.path());
    }
    std::sort(all.begin(), all.end());
    std::vector<fs::path> some;
    for (size_t i = 0; i < all.size(); i += 20) some.push_back(all[i]);
    return some;
}

// What a run shows: its status, standard output and standard error, with the
// time in the summary line left out.
std::string shown(int status, const std::string& out, const std::string& err) {
    static const std::regex seconds(" in [0-9]+\\.[0-9]+ s");
    return "status " + std::to_string(status) + "\n--- stdout\n" + out + "--- stderr\n" +
           std::regex_replace(err, seconds, " in (time) s");
}

TEST_F(command_test, several_threads_give_what_one_thread_gives) {
    const std::vector<fs::path> photos = some_corpus_photos();
    if (photos.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    std::string names;
    std::string copy = "mkdir -p photos && cp";
    for (const fs::path& photo : photos) {
        copy.append(" '").append(fs::absolute(photo).string()).append("'");
        names.append(" ").append(photo.filename().string());
    }
    ASSERT_EQ(run(copy + " photos/"), 0) << err;
    put("photos/short.jpg", truncated);
    put("photos/bad.jpg", not_jpeg);
    put("photos/exists.jpg", jpeg_a);
    put("photos/exists.jpg.qex", {1, 2, 3});
    names += " short.jpg bad.jpg missing.jpg exists.jpg b.jpeg";
    put("photos/b.jpeg", jpeg_b);
    // A compact file with a flipped bit, for unpack, verify and info.
    ASSERT_EQ(run("cd photos && $QEX pack -q -o ../damaged.jpg.qex" + std::string(" b.jpeg")), 0) << err;
    bytes damaged = get("damaged.jpg.qex");
    damaged[damaged.size() / 2] ^= 0x10;
    put("photos/damaged.jpg.qex", damaged);

    // The same commands in a copy of the folder per way of running.
    const std::string script =
        "$QEX pack -v $T" + names + "; echo pack $?\n"
        "$QEX unpack -v $T -o back/ *.qex; echo unpack $?\n"
        "$QEX verify -v $T *.jpg *.jpeg *.qex missing.qex; echo verify $?\n"
        "$QEX info $T *.jpeg *.qex bad.jpg missing.jpg; echo info $?\n"
        "$QEX pack -v $T --batch photos.qexb" + names + "; echo batch $?\n"
        "$QEX pack -v $T --container --batch containers.qexb" + names + "; echo containers $?\n"
        "$QEX unpack -v $T --batch photos.qexb -o stream/; echo stream $?\n"
        "$QEX unpack -v $T --batch containers.qexb -o - > containers.jpgb; echo containers $?\n"
        "cat photos.qexb | $QEX unpack -v $T --batch - -o - > photos.jpgb; echo piped $?\n";
    // Each pair: one thread, then four, in copies of the folder.
    const char* const limits[] = {"", "QEX_MEMORY_LIMIT=600K"};
    for (const char* limit : limits) {
        std::string shown_by[2];
        std::vector<std::string> files_by[2];
        for (int way = 0; way < 2; ++way) {
            const std::string folder = std::string(way ? "four" : "one") + (*limit ? "-small" : "");
            const std::string settings = std::string("T=") + (way ? "-T4 " : "-T1 ") + limit;
            int status = run("cp -r photos " + folder + " && cd " + folder + " && export " + settings + "\n" + script);
            shown_by[way] = shown(status, out, err);
            files_by[way] = files_below(folder);
        }
        const std::string& what = shown_by[0];
        EXPECT_TRUE(contains(what, "pack 1") && contains(what, "unpack 1") && contains(what, "stream 0")) << what;
        EXPECT_TRUE(contains(what, "exists (use -f to overwrite it)")) << what;
        EXPECT_TRUE(contains(what, "missing.jpg: No such file")) << what;
        EXPECT_TRUE(contains(what, "damaged.jpg.qex: not unpacked")) << what;
        EXPECT_EQ(shown_by[1], what) << limit;
        ASSERT_EQ(files_by[1], files_by[0]) << limit;
        EXPECT_NE(std::find(files_by[0].begin(), files_by[0].end(), "back/b.jpeg"), files_by[0].end());
        const std::string one = std::string("one") + (*limit ? "-small/" : "/");
        const std::string four = std::string("four") + (*limit ? "-small/" : "/");
        for (const std::string& file : files_by[0]) EXPECT_EQ(get(four + file), get(one + file)) << limit << file;
    }
}

// Four threads on photos of 3 megapixels (containers of about 9 MiB) under a
// limit that lets two or three of them run at once: the largest process each
// command makes stays within the limit.
TEST_F(command_test, several_threads_keep_within_the_memory_limit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory counts in the resident size";
#endif
    std::string names;
    for (unsigned i = 0; i < 6; ++i) {
        fixture_settings settings = fixture_of(2048, 1536, 3, 2, 2, i % 3 == 2, 0);
        settings.seed = i + 1;
        settings.quality = 90;
        const std::string name = std::string("p").append(std::to_string(i)).append(".jpg");
        put(name, make_jpeg(settings));
        names += " " + name;
    }
    // The peak resident size of the largest process the command made, in KiB.
    const std::string peak =
        "python3 -c 'import resource, subprocess, sys; "
        "subprocess.run(sys.argv[1], shell=True, check=True); "
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' ";
    const long limit_kib = 64 * 1024;
    const std::string commands[] = {"$QEX pack -q -T4" + names, "$QEX unpack -q -T4 -o back/ *.qex",
                                    "$QEX verify -q -T4 *.qex"};
    for (const std::string& command : commands) {
        ASSERT_EQ(run("export QEX_MEMORY_LIMIT=64M; " + peak + "'" + command + "'"), 0) << command << err;
        EXPECT_LE(std::stol(out), limit_kib) << command;
    }
    for (unsigned i = 0; i < 6; ++i) {
        const std::string name = std::string("p").append(std::to_string(i)).append(".jpg");
        EXPECT_EQ(get("back/" + name), get(name)) << name;
    }
}

// The threads a run takes: -T, else QEX_THREADS, else one per core the
// process may run on (taskset); -T 0 and QEX_THREADS=0 ask for the cores. They
// are counted while qex waits for its first file on the standard input, its
// workers started (one per thread; a single thread works alone).
TEST_F(command_test, threads_follow_the_affinity_and_qex_threads) {
    ASSERT_EQ(run("taskset -pc $$ | sed 's/.*: //'"), 0);
    const std::string allowed = out.substr(0, out.find('\n'));
    const std::string first = allowed.substr(0, allowed.find_first_of("-,"));
    struct thread_case {
        const char* settings;  // before qex
        const char* options;   // after pack
        int tasks;
    };
    for (const thread_case& c : {thread_case{"taskset -c FIRST", "", 1}, thread_case{"taskset -c FIRST", "-T 0", 1},
                                 thread_case{"QEX_THREADS=3 taskset -c FIRST", "", 4},
                                 thread_case{"QEX_THREADS=3 taskset -c FIRST", "-T 0", 1},
                                 thread_case{"QEX_THREADS=0 taskset -c FIRST", "", 1},
                                 thread_case{"QEX_THREADS=3 taskset -c FIRST", "-T2", 3},
                                 thread_case{"taskset -c FIRST", "--threads=4", 5}}) {
        std::string settings = c.settings;
        settings.replace(settings.find("FIRST"), 5, first);
        const std::string script =
            "rm -rf out feed; mkfifo feed\n" + settings + " $QEX pack " + c.options +
            " -o out/ - a.jpg b.jpeg short.jpg < feed & pid=$!\n"
            "exec 3> feed\n"
            "for i in $(seq 100); do [ -d /proc/$pid/task ] && [ $(ls /proc/$pid/task | wc -l) -ge " +
            std::to_string(c.tasks) + " ] && break; sleep 0.02; done\n"
            "sleep 0.1; ls /proc/$pid/task | wc -l; cat a.jpg >&3; exec 3>&-; wait $pid";
        ASSERT_EQ(run(script), 0) << c.settings << " " << c.options << ": " << err;
        EXPECT_EQ(std::stoi(out), c.tasks) << c.settings << " " << c.options;
        EXPECT_EQ(get("out/stdin.qex"), compact_proven(jpeg_a));
    }
    // Every core allowed: a worker per core, for as many files as there are.
    ASSERT_EQ(run("nproc"), 0);
    const int cores = std::stoi(out);
    ASSERT_EQ(run("rm -rf out feed; mkfifo feed\n$QEX pack -o out/ - a.jpg b.jpeg short.jpg < feed & pid=$!\n"
                  "exec 3> feed; sleep 0.3; ls /proc/$pid/task | wc -l; cat a.jpg >&3; exec 3>&-; wait $pid"),
              0) << err;
    EXPECT_EQ(std::stoi(out), cores == 1 ? 1 : 1 + std::min(cores, 4));
}

}  // namespace
