// qex on several files at once: a run with four threads (and one under a
// small memory limit) writes, prints and returns exactly what a run with one
// thread does, for a mix of real photos, damaged files, a missing one and one
// whose output exists, with files and with batch streams; and several threads
// keep the whole process within the memory limit. A conversion starts with
// no Huffman table defined, whatever the thread converted before: the
// verdicts do not depend on the thread count or the order of the files.
#include <algorithm>
#include <filesystem>
#include <regex>

#include "batch_stream.h"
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

// The container without the Huffman tables numbered 1 (DC and AC): its
// chroma scan components name tables it never defines. The container is
// signature, version, "HDR", a little-endian length and the header's
// segments; every other block follows unchanged.
std::vector<uint8_t> without_tables_numbered_1(const std::vector<uint8_t>& container) {
    auto le32 = [&](size_t at) {
        return uint32_t(container[at]) | uint32_t(container[at + 1]) << 8 | uint32_t(container[at + 2]) << 16 |
               uint32_t(container[at + 3]) << 24;
    };
    const size_t header_at = 3 + 3 + 4;
    const size_t header_size = le32(6);
    std::vector<uint8_t> header;
    for (size_t pos = header_at; pos < header_at + header_size;) {
        const size_t length = size_t(container[pos + 2]) << 8 | container[pos + 3];
        const uint8_t* segment = container.data() + pos;
        pos += 2 + length;
        if (segment[1] != 0xC4) {
            header.insert(header.end(), segment, segment + 2 + length);
            continue;
        }
        std::vector<uint8_t> kept;
        for (size_t t = 4; t < 2 + length;) {
            size_t symbols = 0;
            for (int i = 1; i <= 16; ++i) symbols += segment[t + size_t(i)];
            const size_t table_size = 17 + symbols;
            if ((segment[t] & 15) != 1) kept.insert(kept.end(), segment + t, segment + t + table_size);
            t += table_size;
        }
        if (kept.empty()) continue;
        const size_t kept_length = kept.size() + 2;
        header.insert(header.end(), {0xFF, 0xC4, uint8_t(kept_length >> 8), uint8_t(kept_length)});
        header.insert(header.end(), kept.begin(), kept.end());
    }
    std::vector<uint8_t> out(container.begin(), container.begin() + 6);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(header.size() >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), container.begin() + std::ptrdiff_t(header_at + header_size), container.end());
    return out;
}

TEST_F(command_test, verdicts_do_not_depend_on_the_files_before_or_the_threads) {
    ASSERT_EQ(run("cp '" QEX_SOURCE_DIR "/samples/baseline-420.jpg' whole.jpg && "
                  "$QEX pack -q --container whole.jpg && $QEX pack -q --container -o other.jpg.qex a.jpg"),
              0)
        << err;
    put("missing-tables.jpg.qex", without_tables_numbered_1(get("whole.jpg.qex")));
    // Alone it fails: nothing defines its tables.
    EXPECT_EQ(run("$QEX unpack -o alone.jpg missing-tables.jpg.qex"), 1);
    EXPECT_TRUE(contains(err, "symbol without a Huffman code")) << err;
    const std::string orders[] = {"missing-tables.jpg.qex other.jpg.qex whole.jpg.qex",
                                  "other.jpg.qex whole.jpg.qex missing-tables.jpg.qex",
                                  "whole.jpg.qex missing-tables.jpg.qex other.jpg.qex"};
    for (const std::string& order : orders) {
        std::string first;
        for (int threads : {1, 2, 2, 2, 1}) {
            SCOPED_TRACE(order + " -T " + std::to_string(threads));
            int status = run("rm -rf out && $QEX unpack -T " + std::to_string(threads) + " -o out/ " + order);
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(contains(err, "missing-tables.jpg.qex: not unpacked: does not convert: symbol without a Huffman code"))
                << err;
            EXPECT_FALSE(exists("out/missing-tables.jpg"));
            EXPECT_EQ(get("out/whole.jpg"), get("whole.jpg"));
            std::string now = shown(status, out, err);
            if (first.empty()) first = now;
            EXPECT_EQ(now, first);
        }
        // verify and info take the same library calls: the same verdicts.
        for (const char* command : {"verify", "info"}) {
            std::string before;
            for (int threads : {1, 2, 2, 1}) {
                SCOPED_TRACE(std::string(command) + " " + order + " -T " + std::to_string(threads));
                const int status = run(std::string("$QEX ") + command + " -T " + std::to_string(threads) + " " + order);
                EXPECT_EQ(status, 1);
                EXPECT_TRUE(contains(out + err, "symbol without a Huffman code")) << out << err;
                const std::string now = shown(status, out, err);
                if (before.empty()) before = now;
                EXPECT_EQ(now, before);
            }
        }
    }
}

// unqex keeps the Huffman tables from one segment of a stream to the next
// (its seed behaviour): the container without its tables numbered 1
// rebuilds after the whole one, and gives nothing alone.
TEST_F(command_test, unqex_keeps_tables_from_segment_to_segment) {
    ASSERT_EQ(run("cp '" QEX_SOURCE_DIR "/samples/baseline-420.jpg' whole.jpg && $QEX pack -q --container whole.jpg"),
              0)
        << err;
    const bytes whole = get("whole.jpg.qex");
    const bytes missing = without_tables_numbered_1(whole);
    const bytes jpeg = get("whole.jpg");
    put("after.qexb", build_batch_stream({whole, missing}));
    put("alone.qexb", build_batch_stream({missing}));
    ASSERT_EQ(run("$UNQEX unqex after.qexb after.jpgb x && $UNQEX unqex alone.qexb alone.jpgb x"), 0) << err;
    const std::vector<bytes> after = split_batch_stream(get("after.jpgb"));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], jpeg);
    // The same file but for the tables left out of its header: its scan is
    // coded with the whole file's tables numbered 1.
    const size_t cut = whole.size() - missing.size();
    ASSERT_EQ(after[1].size(), jpeg.size() - cut);
    const size_t scan_part = jpeg.size() / 2;
    EXPECT_TRUE(std::equal(jpeg.end() - std::ptrdiff_t(scan_part), jpeg.end(), after[1].end() - std::ptrdiff_t(scan_part)));
    const std::vector<bytes> alone = split_batch_stream(get("alone.jpgb"));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_TRUE(alone[0].empty());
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
