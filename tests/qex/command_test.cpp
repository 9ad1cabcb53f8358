// The qex command end to end: the command line (help, version, usage
// errors, options as getopt takes them), packing and unpacking beside the
// inputs, batch streams (also through unqex), and what verify and info tell.
#include "command_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "batch_stream.h"
#include "container_checks.h"
#include "compact/compact_file.h"
#include "support/status_checks.h"

namespace {

using bytes = std::vector<uint8_t>;

// Three tables drive this test: calls that must succeed and print help, calls that must be refused
// as usage errors, and environment variables that are checked like options. Help is looked for in
// `out`, complaints in `err`. The checks inside the loops are EXPECTs that print the arguments, so
// one bad row does not hide the rows after it.
TEST_F(command_test, help_version_and_usage_errors) {
    struct help_case {
        const char* arguments;
        const char* words;
    };
    // Help can be reached by two routes, `help pack` and `pack --help`, and the table takes a
    // different phrase from each page. The last row ties the plain container's version, 24, to the
    // text of --version.
    for (const help_case& c : {help_case{"--help", "Usage: qex COMMAND"}, help_case{"help", "Usage: qex COMMAND"},
                               help_case{"help pack", "Usage: qex pack"}, help_case{"pack --help", "-q, --quiet"},
                               help_case{"unpack -h", "--salvage"}, help_case{"verify --help", "no checksum"},
                               help_case{"--version", "plain containers, format version 24"}}) {
        EXPECT_EQ(run(std::string("$QEX ") + c.arguments), 0) << c.arguments;
        EXPECT_TRUE(contains(out, c.words)) << c.arguments << ":\n" << out;
    }
    struct usage_case {
        const char* arguments;
        const char* words;
        const char* hint;
    };
    // Several rows name inputs such as a.qex that the fixture does not make. They must still fail
    // as usage errors, so the command line has to be judged before an input is opened; otherwise
    // the status would be 1, as for a refused file. `hint` is the command whose help the message
    // points to, plain `qex` when no command was given.
    for (const usage_case& c : {
             // Without a command qex compresses (FILE, or the standard
             // input): its own mistakes.
             usage_case{"--rm a.jpg", "--rm belongs to pack and unpack", "qex"},
             usage_case{"-r -d a.jpg.qex", "-r belongs to the commands", "qex"},
             usage_case{"-d -o x a.qex b.qex", "-o names the output of one input", "qex"},
             usage_case{"-d --salvage a.qex", "--salvage belongs to unpack", "qex"},
             usage_case{"pack -d a.jpg", "-d belongs to qex without a command", "qex pack"},
             usage_case{"pack -z a.jpg", "unknown option -z", "qex pack"},
             usage_case{"pack --frob a.jpg", "unknown option '--frob'", "qex pack"},
             usage_case{"pack -o", "needs a value", "qex pack"},
             usage_case{"pack --output= a.jpg", "needs a file name, not an empty one", "qex pack"},
             usage_case{"pack -o '' a.jpg", "needs a file name, not an empty one", "qex pack"},
             usage_case{"pack -o x.qex --batch y a.jpg", "either -o (or -c) or --batch", "qex pack"},
             usage_case{"pack --salvage a.jpg", "--salvage belongs to unpack", "qex pack"},
             usage_case{"unpack --container a.qex", "--container belongs to pack", "qex unpack"},
             usage_case{"unpack --batch x", "needs -o", "qex unpack"},
             usage_case{"unpack -T 257 a.qex", "takes a number of threads from 0 to 256", "qex unpack"},
             usage_case{"unpack -T -1 a.qex", "takes a number of threads from 0 to 256", "qex unpack"},
             usage_case{"pack --threads=x a.jpg", "takes a number of threads from 0 to 256", "qex pack"},
             usage_case{"pack -M 1.5G a.jpg", "-M takes a size: bytes, or a number with K, M or G", "qex pack"},
             usage_case{"verify --memory-limit=2X a.jpg", "takes a size", "qex verify"},
             usage_case{"info -M 0 a.jpg", "takes a size", "qex info"},
             usage_case{"info -o x a.jpg", "-o belongs to pack, unpack and qex without a command", "qex info"},
             usage_case{"verify - -", "only once", "qex verify"},
             usage_case{"pack --level 0 a.jpg", "takes a level from 1 to 9", "qex pack"},
             usage_case{"pack --level=x a.jpg", "takes a level from 1 to 9", "qex pack"},
             usage_case{"pack -0 a.jpg", "unknown option -0", "qex pack"},
             usage_case{"unpack -5 a.qex", "-5 belongs to pack", "qex unpack"},
             usage_case{"verify --level 3 a.jpg", "--level belongs to pack", "qex verify"},
         }) {
        // Status 2 stands for a mistake in the command line; the tests below expect 1 when the
        // command line is fine but a file is refused.
        EXPECT_EQ(run(std::string("$QEX ") + c.arguments), 2) << c.arguments;
        EXPECT_TRUE(contains(err, c.words)) << c.arguments << ": " << err;
        // The closing quote belongs to the searched text, so hint "qex" asks for 'qex --help' and
        // is not satisfied by 'qex pack --help'.
        EXPECT_TRUE(contains(err, std::string("Try '") + c.hint + " --help'")) << c.arguments << ": " << err;
    }
    // The variables qex reads are checked as its options are (an empty one
    // is unset).
    for (const usage_case& c : {usage_case{"QEX_THREADS=x", "QEX_THREADS='x' is not a number of threads", ""},
                                usage_case{"QEX_THREADS=300", "QEX_THREADS='300' is not a number of threads", ""},
                                usage_case{"QEX_MEMORY_LIMIT=2X", "QEX_MEMORY_LIMIT='2X' is not a size", ""},
                                usage_case{"QEX_MEMORY_LIMIT=64m", "", ""}, usage_case{"QEX_MEMORY_LIMIT=", "", ""},
                                usage_case{"QEX_THREADS=", "", ""}, usage_case{"QEX_MEMORY_LIMIT=3%", "", ""}}) {
        // An empty `words` marks a setting that must be accepted, so this table needs no column
        // for the status; `hint` goes unused here. QEX_THREADS=300 has words and expects 2, while
        // QEX_MEMORY_LIMIT=3% has none and expects 0.
        const bool valid = !*c.words;
        // The assignment stands before the command, so the shell sets the variable for this one
        // run of qex and nothing carries over to the next row. `QEX_THREADS=` passes an empty
        // variable, not a missing one.
        EXPECT_EQ(run(std::string(c.arguments) + " $QEX verify -q a.jpg"), valid ? 0 : 2) << c.arguments << err;
        if (!valid) {
            EXPECT_TRUE(contains(err, c.words)) << c.arguments << ": " << err;
        }
    }
}

// Every version of the compact format that golden files keep, and only
// those, is one --version says qex reads; the versions pack writes are the
// ones it says it writes.
TEST_F(command_test, the_version_tells_every_format_version_read_and_written) {
    ASSERT_EQ(run("$QEX --version"), 0) << err;
    const std::string version = out;
    int first = 0;
    int newest = 0;
    // The search position is kept because the scan below starts there. Without the check for npos
    // the pointer would be moved far outside the string.
    const size_t reads = version.find("compact files, format versions ");
    ASSERT_NE(reads, std::string::npos) << version;
    // sscanf returns how many numbers it stored, so 2 means that both ends of the range were read
    // and neither is still 0.
    ASSERT_EQ(std::sscanf(version.c_str() + reads, "compact files, format versions %d to %d", &first, &newest), 2);
    std::set<int> golden;
    for (const char* folder : {"/fuzz/seeds/compact_fuzz", "/fuzz/seeds/embedded_fuzz"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(QEX_SOURCE_DIR) + folder)) {
            // The seed folders also hold other files, such as appended.jpg, which carry no compact
            // header.
            if (entry.path().extension() != ".qex") continue;
            std::ifstream file(entry.path(), std::ios::binary);
            char header[5] = {};
            // Reading five bytes reaches the version at offset 4. A shorter file makes the read
            // fail, which stops the test instead of recording the 0 the array was filled with.
            ASSERT_TRUE(file.read(header, 5)) << entry.path();
            golden.insert(header[4]);
        }
    }
    // The stated range is spelt out as a set so that the comparison works in both directions. With
    // "1 to 3" the set is {1, 2, 3}: a version without a golden file fails, and so does a golden
    // file of a version outside the range.
    std::set<int> stated;
    for (int v = first; v <= newest; ++v) stated.insert(v);
    EXPECT_EQ(golden, stated) << version;
    // What pack writes: a plain JPEG file, and one with an image after its
    // end.
    ASSERT_EQ(run("cp '" QEX_SOURCE_DIR "/fuzz/seeds/embedded_fuzz/appended.jpg' . && $QEX pack -q a.jpg appended.jpg"),
              0) << err;
    const int plain = get("a.jpg.qex")[4];
    const int embedding = get("appended.jpg.qex")[4];
    // The two versions must differ, or the sentence checked next could not tell the plain case
    // from the one with embedded images.
    EXPECT_NE(plain, embedding);
    EXPECT_TRUE(contains(version, "writes: compact files, format version " + std::to_string(plain) + " (" +
                                      std::to_string(embedding) + " for a JPEG file with images")) << version;
}

// Covers short options run together, values attached or separate, long names cut short, options
// after the file name and the `--` that ends them. Each row writes to a different name, so a file
// left by an earlier row cannot pass for this row's output.
TEST_F(command_test, options_combine_as_getopt_takes_them) {
    struct option_case {
        const char* command;
        const char* output;  // the file it must write
        bool plain;          // a plain container, else a compact file
    };
    // In `-qfotwo.qex` the letters q and f are flags and o takes the rest of the word, "two.qex",
    // as its value. `--out` and `--cont` are accepted as unambiguous beginnings of --output and
    // --container.
    for (const option_case& c : {option_case{"$QEX pack -fo one.qex a.jpg", "one.qex", false},
                                 option_case{"$QEX pack -qfotwo.qex a.jpg", "two.qex", false},
                                 option_case{"$QEX pack --out=three.qex a.jpg", "three.qex", false},
                                 option_case{"$QEX pack a.jpg --output four.qex -f", "four.qex", false},
                                 option_case{"$QEX pack -o five.qex -- a.jpg", "five.qex", false},
                                 option_case{"$QEX pack -T1 --cont -o six.qex a.jpg", "six.qex", true},
                                 option_case{"$QEX pack --threads=3 -o seven.qex a.jpg", "seven.qex", false}}) {
        EXPECT_EQ(run(c.command), 0) << c.command << ": " << err;
        // The whole file is compared, not just its existence. The rows with -T1 and --threads=3
        // therefore also require that the number of threads leaves the bytes unchanged.
        EXPECT_EQ(get(c.output), c.plain ? pack_proven(jpeg_a) : compact_proven(jpeg_a)) << c.command;
    }
}

TEST_F(command_test, levels_are_spelt_as_zstd_and_xz_spell_them) {
    struct level_case {
        const char* command;
        const char* output;
        int level;  // what the compact file states (byte 40)
    };
    // The first row gives no level and expects the default, 5. When a level is given twice the
    // last one wins, whichever way it is spelt: `-9 --level=7` gives 7 and `--level 7 -2` gives 2.
    // In `-q9fo` the digit sits among other short options.
    for (const level_case& c : {level_case{"$QEX pack -o d.qex a.jpg", "d.qex", 5},
                                level_case{"$QEX pack -1 -o one.qex a.jpg", "one.qex", 1},
                                level_case{"$QEX pack -q9fo nine.qex a.jpg", "nine.qex", 9},
                                level_case{"$QEX pack --level 3 -o three.qex a.jpg", "three.qex", 3},
                                level_case{"$QEX pack -9 --level=7 -o seven.qex a.jpg", "seven.qex", 7},
                                level_case{"$QEX pack --level 7 -2 -o two.qex a.jpg", "two.qex", 2}}) {
        ASSERT_EQ(run(c.command), 0) << c.command << ": " << err;
        const bytes packed = get(c.output);
        // The size is asserted first because the next lines index bytes 4 and 40.
        ASSERT_GT(packed.size(), 48u) << c.command;
        EXPECT_EQ(int(packed[4]), 2) << c.command;
        EXPECT_EQ(int(packed[40]), c.level) << c.command;
        // -f is needed from the second row on, since back.jpg is still there from the row before
        // and unpack would refuse to overwrite it.
        ASSERT_EQ(run(std::string("$QEX unpack -fo back.jpg ") + c.output), 0) << c.command << ": " << err;
        EXPECT_EQ(get("back.jpg"), jpeg_a) << c.command;
    }
}

// photo.jpg and photo.jpeg differ only in their extension. If pack replaced the extension both
// would become photo.qex; because it appends .qex to the whole name they stay apart, and unpack
// finds the old name by taking .qex off.
TEST_F(command_test, pack_keeps_the_whole_name_and_unpack_gives_it_back) {
    put("photo.jpg", jpeg_a);
    put("photo.jpeg", jpeg_b);
    put("IMG.JPG", jpeg_a);
    ASSERT_EQ(run("$QEX pack photo.jpg photo.jpeg IMG.JPG"), 0) << err;
    EXPECT_EQ(get("photo.jpg.qex"), compact_proven(jpeg_a));
    EXPECT_EQ(get("photo.jpeg.qex"), compact_proven(jpeg_b));
    EXPECT_EQ(get("IMG.JPG.qex"), compact_proven(jpeg_a));
    // The JPEG files exist: unpack refuses to overwrite them without -f.
    EXPECT_EQ(run("$QEX unpack photo.jpg.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: photo.jpg: exists (use -f to overwrite it)")) << err;
    // Moving the packed files away clears the name conflict. It also shows where output goes: qex
    // runs in the parent folder, yet the JPEG files must appear in back/, beside their inputs.
    ASSERT_EQ(run("mkdir back && mv *.qex back/ && $QEX unpack back/photo.jpg.qex back/photo.jpeg.qex back/IMG.JPG.qex"), 0)
        << err;
    EXPECT_EQ(get("back/photo.jpg"), jpeg_a);
    EXPECT_EQ(get("back/photo.jpeg"), jpeg_b);
    EXPECT_EQ(get("back/IMG.JPG"), jpeg_a);
    // A name left without a JPEG extension gets .jpg; one without .qex needs -o.
    ASSERT_EQ(run("cp back/IMG.JPG.qex old.qex && $QEX unpack old.qex"), 0) << err;
    EXPECT_EQ(get("old.jpg"), jpeg_a);
    EXPECT_EQ(run("cp old.qex old.bin && $QEX unpack old.bin"), 1);
    EXPECT_TRUE(contains(err, "qex: old.bin: not unpacked: unknown suffix (.qex expected)")) << err;
    // With -o there is no name to derive, so the suffix no longer matters and the same old.bin
    // unpacks from its contents.
    ASSERT_EQ(run("$QEX unpack -o named.jpg old.bin"), 0) << err;
    EXPECT_EQ(get("named.jpg"), jpeg_a);
}

TEST_F(command_test, a_refused_file_gives_its_reason_and_no_output) {
    // The refused file stands between two good ones, so b.jpeg.qex shows that the run goes on
    // after a refusal. The status is still 1, so a caller learns that something was left out.
    EXPECT_EQ(run("$QEX pack a.jpg bad.jpg b.jpeg"), 1);
    EXPECT_TRUE(exists("a.jpg.qex"));
    EXPECT_TRUE(exists("b.jpeg.qex"));
    EXPECT_FALSE(exists("bad.jpg.qex"));
    EXPECT_TRUE(contains(err, "qex: bad.jpg: not packed: not a JPEG file")) << err;
    EXPECT_TRUE(contains(err, "; 1 file refused")) << err;
    // Unpacking a JPEG file or a container of another version says what it is.
    bytes old_version = pack_proven(jpeg_a);
    // Byte 2 of a plain container holds its format version, unlike a compact file, where it is
    // byte 4. 23 is one below the version this qex reads.
    old_version[2] = 23;
    put("old.qex", old_version);
    // The name ends in .qex but the contents are a JPEG file, so the message checked below must
    // come from looking at the bytes and not at the suffix.
    put("photo.qex", jpeg_a);
    EXPECT_EQ(run("$QEX unpack old.qex photo.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: old.qex: not unpacked: a container of format version 23; this qex reads version 24"))
        << err;
    EXPECT_TRUE(contains(err, "qex: photo.qex: not unpacked: a JPEG file, not a packed one")) << err;
    EXPECT_FALSE(exists("old.jpg"));
    EXPECT_FALSE(exists("photo.jpg"));
}

// Four copies of one good compact file are each spoilt in a different place: the version, the
// stated checksum, the coded data and the length. All go through one run, so a failure on the
// first must not stop the reports on the others.
TEST_F(command_test, a_damaged_or_foreign_compact_file_gives_no_output) {
    bytes compact = compact_proven(jpeg_a);
    bytes other_version = compact;
    other_version[4] = compact_newest_version + 1;
    bytes wrong_sum = compact;  // byte 16 is the first of the checksum
    // Only the stated checksum changes, while the coded data stays good. The file can thus be
    // rebuilt in full, and the fault shows in the comparison at the end, as the message expected
    // below says.
    wrong_sum[16] ^= 1;
    bytes flipped = compact;  // a bit of the coded coefficients
    flipped[compact.size() - 20] ^= 4;
    bytes cut(compact.begin(), compact.end() - 1);
    put("other.qex", other_version);
    put("sum.qex", wrong_sum);
    put("flipped.qex", flipped);
    put("cut.qex", cut);
    EXPECT_EQ(run("$QEX unpack other.qex sum.qex flipped.qex cut.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: other.qex: not unpacked: a compact file of format version " +
                                  std::to_string(compact_newest_version + 1) + "; this qex reads versions 1 to " +
                                  std::to_string(compact_newest_version)))
        << err;
    EXPECT_TRUE(contains(err, "qex: sum.qex: not unpacked: the rebuilt JPEG file does not have the length and "
                              "checksum the compact file states")) << err;
    // For the flipped bit and the cut file only the start of the message is checked, which leaves
    // open which step of the reading notices the damage.
    EXPECT_TRUE(contains(err, "qex: flipped.qex: not unpacked: ")) << err;
    EXPECT_TRUE(contains(err, "qex: cut.qex: not unpacked: ")) << err;
    // Comparing the complete listing catches more than a missing other.jpg would: a partly written
    // or temporary file left under any name fails too. The three names beginning with a dot also
    // lie in this folder and have to be listed.
    EXPECT_EQ(files_below("."), (std::vector<std::string>{".script.sh", ".stderr.txt", ".stdout.txt", "a.jpg",
                                                          "b.jpeg", "bad.jpg", "cut.qex", "flipped.qex", "other.qex",
                                                          "short.jpg", "sum.qex"}));
    EXPECT_EQ(run("$QEX verify sum.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: sum.qex: the rebuilt JPEG file does not have")) << err;
    // A compact file is not packed again.
    put("again.jpg", compact);
    // The name says JPEG, but the contents are a compact file; pack must go by the contents.
    EXPECT_EQ(run("$QEX pack again.jpg"), 1);
    EXPECT_TRUE(contains(err, "qex: again.jpg: not packed: already a packed file")) << err;
}

// A compact file holds a container of any size the converter takes: up to
// half of QEX_MEMORY_LIMIT, the bound its reader checks before it allocates.
TEST_F(command_test, a_compact_file_is_bounded_by_the_memory_limit) {
    bytes compact = compact_proven(jpeg_a);
    compact_file_facts facts;
    ASSERT_TRUE(succeeded(read_compact_facts(compact.data(), compact.size(), facts)));
    put("a.jpg.qex", compact);
    // The file, its container and twice its JPEG file must fit the limit less
    // the program's share (a quarter of a small limit): the least limit that
    // allows it unpacks the file, one byte less refuses it.
    const uint64_t need = compact.size() + facts.container_size + 2 * facts.jpeg_size;
    // The loop looks for the smallest limit whose remainder, after taking off a quarter (at most 8
    // MiB), still covers `need`. With a need of 3000, 3998 leaves 3998 - 999 = 2999, too little,
    // and 3999 leaves 3000, so `least` is 3999. The remainder does not shrink as the limit grows,
    // so the first value that fits is the smallest.
    uint64_t least = need;
    while (least - std::min<uint64_t>(least / 4, 8 << 20) < need) ++least;
    const std::string fits = std::to_string(least);
    const std::string short_of = std::to_string(least - 1);
    EXPECT_EQ(run("QEX_MEMORY_LIMIT=" + short_of + " $QEX unpack -o low.jpg a.jpg.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: a.jpg.qex: needs " + std::to_string(need) + " bytes")) << err;
    // The message must name the exact limit that would do, not just a larger one. The last run of
    // this test then uses that same value and must succeed, so the advice is checked as well as
    // its wording.
    EXPECT_TRUE(contains(err, "more than the memory limit allows (" + short_of + " bytes less the program's share; "
                              "-M " + fits + " or QEX_MEMORY_LIMIT would take it)")) << err;
    EXPECT_FALSE(exists("low.jpg"));
    // Half the limit is still the most a container may take.
    EXPECT_EQ(run("QEX_MEMORY_LIMIT=" + std::to_string(2 * uint64_t(facts.container_size) - 2) +
                  " $QEX unpack -o low.jpg a.jpg.qex"),
              1);
    // Half of 2 * container_size - 2 is container_size - 1, one byte less than the container
    // takes, so this run too must leave no file.
    EXPECT_FALSE(exists("low.jpg"));
    EXPECT_EQ(run("QEX_MEMORY_LIMIT=" + fits + " $QEX unpack -o high.jpg a.jpg.qex"), 0) << err;
    EXPECT_EQ(get("high.jpg"), jpeg_a);
}

TEST_F(command_test, standard_input_and_output) {
    // With `-` as the input and no -o there is no name to build an output name from, so the result
    // goes to standard output. Unpack does the same two lines below.
    ASSERT_EQ(run("$QEX pack - < a.jpg > s.qex"), 0) << err;
    EXPECT_EQ(get("s.qex"), compact_proven(jpeg_a));
    ASSERT_EQ(run("$QEX unpack - < s.qex > s.jpg"), 0) << err;
    EXPECT_EQ(get("s.jpg"), jpeg_a);
    // Here a named input is sent to standard output with `-o -`, and standard input is unpacked
    // into a named file: the two mixed cases. The shell reports the status of the last command in
    // the pipe, and the comparison of t.jpg covers what pack sent.
    ASSERT_EQ(run("$QEX pack -o - b.jpeg | $QEX unpack -o t.jpg -"), 0) << err;
    EXPECT_EQ(get("t.jpg"), jpeg_b);
    EXPECT_EQ(run("$QEX verify - < bad.jpg"), 1);
    EXPECT_TRUE(contains(err, "qex: (standard input): does not round-trip")) << err;
    // Two packed files written one after the other to standard output could not be told apart, so
    // this is a usage error with status 2; --batch exists for several inputs.
    EXPECT_EQ(run("$QEX pack -o - a.jpg b.jpeg > both"), 2);
    EXPECT_TRUE(contains(err, "-o - (or -c) takes a single input")) << err;
}

TEST_F(command_test, batch_streams_in_order_and_through_unqex) {
    // The refused file gives status 1, but the stream is still written with the other two in the
    // order of the command line.
    EXPECT_EQ(run("$QEX pack --batch all.qexb a.jpg bad.jpg b.jpeg"), 1);
    EXPECT_TRUE(contains(err, "1 file refused (left out of the stream)")) << err;
    std::vector<bytes> segments = split_batch_stream(get("all.qexb"));
    // This must be an ASSERT because both segments are indexed right after it.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], compact_proven(jpeg_a));
    EXPECT_EQ(segments[1], compact_proven(jpeg_b));

    // The filter rebuilds the stream; so does qex, into files or a stream.
    ASSERT_EQ(run("$UNQEX filter all.qexb all.jpgb x"), 0) << err;
    EXPECT_EQ(split_batch_stream(get("all.jpgb")), (std::vector<bytes>{jpeg_a, jpeg_b}));
    ASSERT_EQ(run("$QEX unpack --batch all.qexb -o restored"), 0) << err;
    // The files are named by their place in the stream, counted from 1 and padded to six digits,
    // not by the names they were packed from.
    EXPECT_EQ(files_below("restored"), (std::vector<std::string>{"000001.jpg", "000002.jpg"}));
    EXPECT_EQ(get("restored/000001.jpg"), jpeg_a);
    EXPECT_EQ(get("restored/000002.jpg"), jpeg_b);
    ASSERT_EQ(run("$QEX unpack --batch - -o - < all.qexb > again.jpgb"), 0) << err;
    EXPECT_EQ(get("again.jpgb"), get("all.jpgb"));
    // The two dashes mean different things: the first is the value of --batch and sends the stream
    // to standard output, the second is an input file read from standard input. The expected
    // stream has a.jpg first, as on the command line.
    ASSERT_EQ(run("cat a.jpg | $QEX pack --batch - - b.jpeg > piped.qexb"), 0) << err;
    EXPECT_EQ(get("piped.qexb"), build_batch_stream({compact_proven(jpeg_a), compact_proven(jpeg_b)}));
    // Plain containers on request, which unqex and qex read alike.
    ASSERT_EQ(run("$QEX pack --container --batch plain.qexb a.jpg b.jpeg"), 0) << err;
    EXPECT_EQ(get("plain.qexb"), build_batch_stream({pack_proven(jpeg_a), pack_proven(jpeg_b)}));
    ASSERT_EQ(run("$UNQEX filter plain.qexb plain.jpgb x && $QEX unpack --batch plain.qexb -o - > plain2.jpgb"), 0)
        << err;
    EXPECT_EQ(get("plain.jpgb"), get("all.jpgb"));
    EXPECT_EQ(get("plain2.jpgb"), get("all.jpgb"));

    // A segment that does not convert: no file in a folder, an empty segment
    // in a stream.
    bytes old_version = pack_proven(jpeg_a);
    old_version[2] = 23;
    // One stream may mix compact files and plain containers. The unreadable segment is placed in
    // the middle so that the checks below can see what happens to the numbering after it.
    put("mixed.qexb", build_batch_stream({compact_proven(jpeg_a), old_version, pack_proven(jpeg_b)}));
    EXPECT_EQ(run("$QEX unpack --batch mixed.qexb -o mixed"), 1);
    EXPECT_TRUE(contains(err, "qex: mixed.qexb: segment 2: not unpacked: a container of format version 23")) << err;
    // A failed segment keeps its number: the third one becomes 000003.jpg, not 000002.jpg. In the
    // stream the empty segment does the same job, so output n still belongs to input n.
    EXPECT_EQ(files_below("mixed"), (std::vector<std::string>{"000001.jpg", "000003.jpg"}));
    EXPECT_EQ(run("$QEX unpack --batch mixed.qexb -o - > mixed.jpgb"), 1);
    EXPECT_EQ(split_batch_stream(get("mixed.jpgb")), (std::vector<bytes>{jpeg_a, {}, jpeg_b}));
}

TEST_F(command_test, verify_and_info_tell_what_they_find) {
    // verify: only failures, unless -v; a plain container is only converted,
    // a compact file checked against its length and checksum.
    ASSERT_EQ(run("$QEX pack --container b.jpeg && $QEX pack -o c.qex a.jpg"), 0) << err;
    // One input of each kind: a JPEG file that round-trips, one that is refused and a plain
    // container. The first and the last count as verified and the middle one as failed, hence "2
    // files" and "1 file failed" below.
    EXPECT_EQ(run("$QEX verify a.jpg bad.jpg b.jpeg.qex"), 1);
    EXPECT_EQ(out, "");
    // "bad.jpg" does not contain "a.jpg", so this search is not confused by the failure that is
    // reported. It shows that a file that passed goes unmentioned without -v.
    EXPECT_FALSE(contains(err, "a.jpg")) << err;
    EXPECT_TRUE(contains(err, "qex: bad.jpg: does not round-trip: not a JPEG file")) << err;
    EXPECT_TRUE(contains(err, "qex: verified 2 files in ")) << err;
    EXPECT_TRUE(contains(err, "; 1 file failed")) << err;
    EXPECT_TRUE(contains(err, "1 plain container was only converted: a plain container carries no checksum")) << err;
    EXPECT_EQ(run("$QEX verify -v a.jpg b.jpeg.qex"), 0) << err;
    // What pack would write, not the container behind it.
    EXPECT_TRUE(contains(err, "a.jpg: round-trips exactly (packed file " + std::to_string(compact_proven(jpeg_a).size()) +
                                  " bytes, saving ")) << err;
    EXPECT_TRUE(contains(err, "b.jpeg.qex: converts to a " + std::to_string(jpeg_b.size()) +
                                  "-byte JPEG file (plain container (format version 24, no checksum)")) << err;
    EXPECT_EQ(run("$QEX verify -v c.qex"), 0) << err;
    EXPECT_TRUE(contains(err, "c.qex: gives its " + std::to_string(jpeg_a.size()) +
                                  "-byte JPEG file exactly (compact file (format version 2, level 5, counting model, XXH3-64 checksum)")) << err;
    // The note about missing checksums must appear only when a plain container was among the
    // inputs; c.qex is a compact file.
    EXPECT_FALSE(contains(err, "plain container")) << err;
    // info puts its report on standard output, while verify writes to standard error, so the
    // checks switch from `err` to `out` here.
    ASSERT_EQ(run("$QEX info c.qex"), 0) << err;
    for (const std::string& words :
         {std::string("c.qex: packed file"), std::string("form: compact file (format version 2, level 5, counting model, XXH3-64 checksum)"),
          "JPEG file: " + std::to_string(jpeg_a.size()) + " bytes, XXH3-64 ", std::string("\n  saving: "),
          std::string("% of the JPEG file\n"), std::string("bands: 1 ("),
          std::string("frame: baseline (SOF0), 8-bit, 40 x 24, 3 components")}) {
        EXPECT_TRUE(contains(out, words)) << words << "\n" << out;
    }

    ASSERT_EQ(run("$QEX info a.jpg b.jpeg.qex"), 0) << err;
    for (const std::string& words :
         {std::string("a.jpg: "), std::string("frame: baseline (SOF0), 8-bit, 40 x 24, 3 components"),
          std::string("component 1: id 1, sampling 2x2"),
          "packs: yes, into a " + std::to_string(compact_proven(jpeg_a).size()) + "-byte compact file (saving ",
          std::string("b.jpeg.qex: packed file"), std::string("form: plain container (format version 24, no checksum)"),
          std::string("checksum: none"), std::string("frame: progressive (SOF2), 8-bit, 33 x 21"),
          std::string("padding bit: 1"),
          "converts: yes, to a " + std::to_string(jpeg_b.size()) + "-byte JPEG file"}) {
        EXPECT_TRUE(contains(out, words)) << words << "\n" << out;
    }
    // Although the status is 1, the report itself is still printed, with the reason in its
    // "packs:" line.
    EXPECT_EQ(run("$QEX info bad.jpg"), 1);
    EXPECT_TRUE(contains(out, "packs: no: not a JPEG file")) << out;
    // A file cut short packs with what its container records, which both
    // commands tell.
    EXPECT_EQ(run("$QEX verify -v short.jpg"), 0) << err;
    EXPECT_TRUE(contains(err, "short.jpg: round-trips exactly (packed file ")) << err;
    EXPECT_TRUE(contains(err, "; recorded: ")) << err;
    EXPECT_TRUE(contains(err, "cut short")) << err;
    ASSERT_EQ(run("$QEX pack short.jpg && $QEX info short.jpg short.jpg.qex"), 0) << err;
    size_t first = out.find("  recorded: ");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("cut short", first), std::string::npos) << out;
    // The search starts at the heading of the second file, so the line found for short.jpg cannot
    // stand in for it. If the heading is missing, the inner find gives npos, the outer one finds
    // nothing from there, and the check fails as it should.
    EXPECT_NE(out.find("  recorded: ", out.find("short.jpg.qex: packed file")), std::string::npos) << out;
    EXPECT_EQ(run("$QEX verify -v short.jpg.qex"), 0) << err;
    EXPECT_TRUE(contains(err, "length and checksum match; recorded: ")) << err;
    EXPECT_TRUE(contains(err, "cut short")) << err;
}

TEST_F(command_test, verify_and_info_know_a_file_kept_whole) {
    // A second start-of-image marker: two images in one file, which a
    // container keeps whole.
    bytes twice = jpeg_a;
    // The first two bytes are the start-of-image marker, so inserting behind them makes the file
    // begin FF D8 FF D8 while the rest of a.jpg follows unchanged.
    twice.insert(twice.begin() + 2, {0xFF, 0xD8});
    put("twice.jpg", twice);
    // Both forms: the compact file, and the plain container.
    for (const std::string& form : {std::string(""), std::string("--container ")}) {
        SCOPED_TRACE(form);
        // Both turns write twice.jpg.qex, so the second needs -f to replace the compact file with
        // the plain container. The same holds for back.jpg at the end of the loop.
        ASSERT_EQ(run("$QEX pack -f " + form + "twice.jpg"), 0) << err;
        EXPECT_EQ(run("$QEX verify -v twice.jpg.qex"), 0) << err;
        // The wording depends on what can be proved. A compact file states a length and checksum,
        // so verify says it "gives its" JPEG file; a plain container has no checksum, so it merely
        // "converts to a" file of that size.
        std::string verdict = form.empty() ? "twice.jpg.qex: gives its " + std::to_string(twice.size()) + "-byte JPEG file"
                                           : "twice.jpg.qex: converts to a " + std::to_string(twice.size()) + "-byte JPEG file";
        EXPECT_TRUE(contains(err, verdict)) << err;
        EXPECT_TRUE(contains(err, "the whole file kept as it is")) << err;
        EXPECT_EQ(run("$QEX info twice.jpg.qex"), 0) << err;
        EXPECT_TRUE(contains(out, "twice.jpg.qex: packed file")) << out;
        // A file kept whole must be described as a packed file, even though its contents could not
        // be taken apart as a single image.
        EXPECT_FALSE(contains(out, "not a JPEG file")) << out;
        EXPECT_EQ(run("$QEX unpack -f -o back.jpg twice.jpg.qex"), 0) << err;
        EXPECT_EQ(get("back.jpg"), twice);
    }
}

}  // namespace
