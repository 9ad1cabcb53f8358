// What people and scripts bring from zstd and xz: the standard input and
// output when no file is named, -c, -k and --rm (an input removed only once
// its output is final, whatever kills the run), re-running on a growing
// library with -u, an empty folder that is no error, one usage error for an
// impossible -o, a summary that tells refused, failed, skipped and not
// reached apart, and a file that packs worse than it could named, not
// hidden. Owner and group are kept when run as root.
#include <random>

#include "command_fixture.h"
#include "batch_stream.h"
#include "container_checks.h"
#include "jpeg_fixtures.h"

namespace {

using bytes = std::vector<uint8_t>;
using names = std::vector<std::string>;

// Rows run in order in one folder and build on each other: the first writes the s.qex that the
// second unpacks and that info reads at the end, and the fourth writes c.qex for the fifth.
TEST_F(command_test, no_file_named_is_the_standard_input_and_output) {
    const bytes packed_a = compact_proven(jpeg_a);
    struct pipe_case {
        const char* script;
        int status;
        const char* file;  // what it writes
        const bytes* expected;
        const char* said;  // on standard error ("": nothing at all)
    };
    // The shell creates the redirected file before qex starts, so a refused input still leaves a
    // file, and it must have no bytes.
    const bytes empty;
    for (const pipe_case& c : {
             pipe_case{"$QEX pack < a.jpg > s.qex", 0, "s.qex", &packed_a, ""},
             pipe_case{"$QEX unpack < s.qex > s.jpg", 0, "s.jpg", &jpeg_a, ""},
             pipe_case{"cat b.jpeg | $QEX pack | $QEX unpack > p.jpeg", 0, "p.jpeg", &jpeg_b, ""},
             pipe_case{"$QEX pack -c a.jpg > c.qex", 0, "c.qex", &packed_a, ""},
             pipe_case{"$QEX unpack --stdout c.qex > c.jpg", 0, "c.jpg", &jpeg_a, ""},
             pipe_case{"$QEX pack --stdout b.jpeg | $QEX unpack -c > d.jpeg", 0, "d.jpeg", &jpeg_b, ""},
             pipe_case{"$QEX pack -c -T 0 a.jpg | cat > t.qex", 0, "t.qex", &packed_a, ""},
             pipe_case{"$QEX pack -v < a.jpg > v.qex", 0, "v.qex", &packed_a,
                       "(standard input): packed into the standard output ("},
             pipe_case{"$QEX pack < bad.jpg > e.qex", 1, "e.qex", &empty,
                       "qex: (standard input): not packed: not a JPEG file: it does not start with a start-of-image "
                       "marker; nothing was written to the standard output"},
             pipe_case{"$QEX unpack < a.jpg > f.jpg", 1, "f.jpg", &empty, "nothing was written to the standard output"},
             pipe_case{"$QEX pack --batch - < a.jpg > g.qexb", 0, "g.qexb", nullptr, ""},
         }) {
        EXPECT_EQ(run(c.script), c.status) << c.script << ": " << err;
        // Only the --batch row has no expected bytes: it writes a batch stream, not a bare packed
        // file, so its contents are compared after the loop by splitting it.
        if (c.expected) {
            EXPECT_EQ(get(c.file), *c.expected) << c.script;
        }
        if (*c.said) {
            EXPECT_TRUE(contains(err, c.said)) << c.script << ": " << err;
        } else {
            // Silence is compared exactly, because a search for "" would succeed in whatever was
            // printed.
            EXPECT_EQ(err, "") << c.script;
        }
    }
    EXPECT_EQ(split_batch_stream(get("g.qexb")), (std::vector<bytes>{packed_a}));
    // verify and info read the standard input too.
    EXPECT_EQ(run("$QEX verify -v < a.jpg"), 0) << err;
    EXPECT_TRUE(contains(err, "(standard input): round-trips exactly")) << err;
    EXPECT_EQ(run("$QEX info < s.qex"), 0) << err;
    EXPECT_TRUE(contains(out, "(standard input): packed file")) << out;
    // A terminal is no input; several inputs have no one standard output.
    for (const char* command : {"pack", "unpack", "verify", "info"}) {
        // script(1) runs the command on a pseudo-terminal, and its -e passes the command's exit
        // status on. The terminal carries standard error too, so the message is looked for in out,
        // not err.
        EXPECT_EQ(run(std::string("script -qec \"$QEX ") + command + "\" /dev/null"), 2) << command;
        EXPECT_TRUE(contains(out, "no input files (and the standard input is a terminal)")) << command << ": " << out;
    }
    EXPECT_EQ(run("$QEX pack -c a.jpg b.jpeg > two"), 2);
    EXPECT_TRUE(contains(err, "-o - (or -c) takes a single input")) << err;
    // -c counts as naming an output, just as -o does, so the two together are a usage error even
    // with a single input.
    EXPECT_EQ(run("$QEX pack -c -o x.qex a.jpg"), 2);
    EXPECT_TRUE(contains(err, "given twice")) << err;
}

// Each row starts from fresh copies of both photos, runs one command that must succeed, and
// compares the whole listing, so a file wrongly kept shows as well as one wrongly removed.
TEST_F(command_test, inputs_are_kept_unless_rm_and_removed_only_when_the_output_is_final) {
    const bytes packed_a = compact_proven(jpeg_a);
    struct keep_case {
        const char* command;
        names left;  // the files besides the fixture's bad.jpg and short.jpg
    };
    // Of --rm and -k the later one wins: "--rm -k" keeps a.jpg, "-k --rm" removes it. Lists are
    // compared element by element, so each row must name its files in the order files_below gives
    // them.
    for (const keep_case& c : {
             keep_case{"$QEX pack -k a.jpg", {"a.jpg", "a.jpg.qex", "b.jpeg"}},
             keep_case{"$QEX pack --keep a.jpg b.jpeg", {"a.jpg", "a.jpg.qex", "b.jpeg", "b.jpeg.qex"}},
             keep_case{"$QEX pack --rm a.jpg b.jpeg", {"a.jpg.qex", "b.jpeg.qex"}},
             keep_case{"$QEX pack --rm -k a.jpg", {"a.jpg", "a.jpg.qex", "b.jpeg"}},
             keep_case{"$QEX pack -k --rm a.jpg", {"a.jpg.qex", "b.jpeg"}},
             keep_case{"$QEX pack --rm a.jpg && $QEX unpack --rm a.jpg.qex", {"a.jpg", "b.jpeg"}},
             keep_case{"$QEX pack --rm -o x/ a.jpg", {"b.jpeg", "x/a.jpg.qex"}},
             keep_case{"mkdir p && mv a.jpg b.jpeg p/ && $QEX pack --rm -r -o q p", {"q/a.jpg.qex", "q/b.jpeg.qex"}},
         }) {
        // The patterns also match the packed files of the row before; one left over would make the
        // next pack fail, as an existing output is not overwritten without -f.
        ASSERT_EQ(run("rm -rf a.jpg* b.jpeg* x p q"), 0);
        put("a.jpg", jpeg_a);
        put("b.jpeg", jpeg_b);
        EXPECT_EQ(run(c.command), 0) << c.command << ": " << err;
        names left = files_below(".");
        std::erase_if(left, [](const std::string& name) { return name[0] == '.' || name == "bad.jpg" || name == "short.jpg"; });
        EXPECT_EQ(left, c.left) << c.command;
        for (const std::string& name : left) {
            // The suffix also matches x/a.jpg.qex and q/a.jpg.qex, so outputs placed in another
            // folder have their bytes checked too.
            if (name.ends_with("a.jpg.qex")) {
                EXPECT_EQ(get(name), packed_a) << c.command;
            }
            if (name == "a.jpg") {
                EXPECT_EQ(get(name), jpeg_a) << c.command;
            }
        }
    }
    // A file not packed, or whose output could not be written, stays.
    put("a.jpg", jpeg_a);
    put("b.jpeg", jpeg_b);
    // The leftover a.jpg.qex has to go so that a.jpg can be packed, while the old b.jpeg.qex is
    // put there to block the output of b.jpeg.
    ASSERT_EQ(run("rm -f *.qex && echo old > b.jpeg.qex"), 0);
    EXPECT_EQ(run("$QEX pack --rm a.jpg bad.jpg b.jpeg"), 1);
    // Removal is decided file by file: a.jpg was packed and is gone although the run as a whole
    // exits with 1.
    EXPECT_TRUE(exists("bad.jpg") && exists("b.jpeg") && !exists("a.jpg"));
    EXPECT_TRUE(contains(err, "qex: b.jpeg.qex: exists")) << err;
    // --rm needs an output file of its own, on the disk.
    for (const char* arguments : {"pack --rm -c a.jpg.qex", "unpack --rm -o - a.jpg.qex", "pack --rm --batch s.qexb b.jpeg",
                                  "pack --rm --no-sync b.jpeg", "pack --rm - < b.jpeg", "pack --rm < b.jpeg",
                                  "verify --rm b.jpeg"}) {
        EXPECT_EQ(run(std::string("$QEX ") + arguments), 2) << arguments;
        EXPECT_TRUE(contains(err, "--rm ")) << arguments << ": " << err;
    }
    // A usage error comes before any file is touched, so the inputs named in the rejected commands
    // are still there.
    EXPECT_TRUE(exists("b.jpeg") && exists("a.jpg.qex"));
}

// A run killed at any point leaves every input until its output is final:
// each photo is there as it was, or its packed file is complete (and then
// perhaps the photo too); no temporary is left.
TEST_F(command_test, rm_killed_at_random_points_loses_no_file) {
    std::vector<bytes> photos;
    std::string list;
    for (int i = 0; i < 8; ++i) {
        fixture_settings settings = fixture_of(384 + 32 * i, 256, 3, 2, 2, i % 2 == 1, 0);
        settings.seed = uint32_t(i + 1);
        photos.push_back(make_jpeg(settings));
    }
    // The fixed seed gives the same delays in every run of the test; where in the work a signal
    // lands still depends on the speed of the machine.
    std::mt19937 random(24);
    for (int round = 0; round < 16; ++round) {
        // Rounds 3, 7, 11 and 15 unpack. As the signal goes by round % 3, these get KILL, TERM,
        // INT and KILL, so both directions meet all three signals; the twelve packing rounds get
        // each signal four times.
        const bool unpacking = round % 4 == 3;
        ASSERT_EQ(run("rm -rf lib"), 0);
        for (size_t i = 0; i < photos.size(); ++i) {
            const std::string name = "lib/" + std::to_string(i) + ".jpg";
            if (unpacking) {
                put(name + ".qex", compact_proven(photos[i]));
            } else {
                put(name, photos[i]);
            }
        }
        const int delay_ms = int(random() % 400);
        const char* signal = round % 3 == 0 ? "KILL" : round % 3 == 1 ? "TERM" : "INT";
        char script[512];
        // A shell without job control starts background commands with SIGINT ignored, and a
        // program inherits that, so env restores the default for the INT rounds. The %03d keeps
        // the zeros of the fraction: 37 ms becomes 0.037, not 0.37. The run may end before the
        // signal, hence the discarded message of kill.
        std::snprintf(script, sizeof script,
                      "env --default-signal=INT $QEX %s --rm -q -T 2 -r lib & pid=$!\n"
                      "sleep %d.%03d; kill -%s $pid 2>/dev/null; wait $pid; echo status $?",
                      unpacking ? "unpack" : "pack", delay_ms / 1000, delay_ms % 1000, signal);
        // The closing echo makes the script exit with 0 however qex ended, so this checks only
        // that the shell ran. The status of qex goes to out and appears in the trace of a failure.
        ASSERT_EQ(run(script), 0) << script;
        SCOPED_TRACE(std::string(script) + "\n" + out + err);
        for (size_t i = 0; i < photos.size(); ++i) {
            const std::string name = "lib/" + std::to_string(i) + ".jpg";
            const bool jpeg = exists(name);
            const bool packed = exists(name + ".qex");
            // Both files may be present, since the input is removed after the output is final;
            // neither may never happen.
            EXPECT_TRUE(jpeg || packed) << name;
            // In a packing round this is the input, which must be unchanged; in an unpacking round
            // it is the output, which must be complete if its name exists at all.
            if (jpeg) {
                EXPECT_EQ(get(name), photos[i]) << name;
            }
            if (packed) {
                EXPECT_EQ(get(name + ".qex"), compact_proven(photos[i])) << name;
            }
        }
        // SIGKILL cannot be caught, so in those rounds no handler in qex can have tidied up before
        // this check.
        for (const std::string& name : files_below("lib")) EXPECT_FALSE(contains(name, "partial")) << name;
    }
}

// The rows share one output tree and depend on their order: the first pack fills it with three
// files, and the fourth row adds one and renews one, which makes the four that unpack then finds.
TEST_F(command_test, update_skips_outputs_that_are_up_to_date) {
    put("photos/one.jpg", jpeg_a);
    put("photos/two/two.jpeg", jpeg_b);
    put("photos/three.jpg", jpeg_a);
    ASSERT_EQ(run("$QEX pack -r -o packed photos"), 0) << err;
    // An output replaced by a new file would normally have another inode, so the same number at
    // the end shows that neither the refused run nor the -u runs replaced it.
    const ino_t first = status_of("packed/one.jpg.qex").st_ino;
    struct update_case {
        const char* command;
        int status;
        std::vector<std::string> said;
    };
    // Without -u the three existing outputs are failures. In the fourth row three.jpg is newer
    // than its output and four.jpg has none, so two are packed and two skipped. The fifth row
    // unpacks twice, and the words expected are those of the second run, which finds all four
    // restored.
    for (const update_case& c : {
             update_case{"$QEX pack -r -o packed photos", 1,
                         {"qex: packed/one.jpg.qex: exists (use -f to overwrite it)", "; 3 files failed"}},
             update_case{"$QEX pack -r -u -o packed photos", 0, {"qex: packed 0 files in ", "; 3 skipped (up to date)\n"}},
             update_case{"$QEX pack -r --update -v -o packed photos", 0,
                         {"photos/one.jpg: skipped: packed/one.jpg.qex is up to date", "3 skipped (up to date)"}},
             // A newer photo and a new one: packed; the others skipped.
             update_case{"touch -d '+1 hour' photos/three.jpg && cp photos/one.jpg photos/four.jpg && "
                         "$QEX pack -r -u -o packed photos",
                         0, {"qex: packed 2 files, ", "; 2 skipped (up to date)\n"}},
             update_case{"$QEX unpack -r -u -o restored packed && $QEX unpack -r -u -o restored packed", 0,
                         {"qex: unpacked 0 files in ", "; 4 skipped (up to date)"}},
             update_case{"$QEX pack -u --batch s.qexb photos/one.jpg", 2, {"-u skips outputs that are up to date"}},
         }) {
        EXPECT_EQ(run(c.command), c.status) << c.command << ": " << err;
        for (const std::string& words : c.said) EXPECT_TRUE(contains(err, words)) << c.command << ": " << err;
    }
    EXPECT_EQ(status_of("packed/one.jpg.qex").st_ino, first);
    EXPECT_EQ(files_below("packed"), (names{"four.jpg.qex", "one.jpg.qex", "three.jpg.qex", "two/two.jpeg.qex"}));
    EXPECT_EQ(get("restored/three.jpg"), jpeg_a);
    // The packed file takes the modification time of its photo, here an hour ahead, and not the
    // time of packing. Whole seconds are compared.
    EXPECT_EQ(status_of("packed/three.jpg.qex").st_mtim.tv_sec, status_of("photos/three.jpg").st_mtim.tv_sec);
}

TEST_F(command_test, folders_without_files_are_no_error_and_an_impossible_output_is_one) {
    ASSERT_EQ(run("mkdir empty && mkdir -p photos/a && cp a.jpg b.jpeg photos/ && cp a.jpg photos/a/"), 0);
    for (const char* command : {"pack -r empty", "unpack -r empty", "verify -r empty", "info -r empty"}) {
        EXPECT_EQ(run(std::string("$QEX ") + command), 0) << command << ": " << err;
        EXPECT_TRUE(contains(err, "files found; nothing to do")) << command << ": " << err;
    }
    // The empty folder is no error, but it does not excuse the missing name beside it.
    EXPECT_EQ(run("$QEX pack -r empty missing"), 1);
    struct output_case {
        const char* arguments;
        const char* words;
    };
    for (const output_case& c : {output_case{"pack -r -o /dev/null photos", "-o /dev/null is not a folder"},
                                 output_case{"pack -o a.jpg.txt a.jpg b.jpeg", "-o a.jpg.txt is not a folder"},
                                 output_case{"unpack --batch s.qexb -o a.jpg", "-o a.jpg is not a folder"}}) {
        // Made anew for each row: a.jpg.txt is a plain file standing where a folder would be
        // needed, and -f lets s.qexb be written again from the second row on.
        ASSERT_EQ(run("echo x > a.jpg.txt && $QEX pack -q -f --batch s.qexb a.jpg"), 0) << err;
        EXPECT_EQ(run(std::string("$QEX ") + c.arguments), 2) << c.arguments;
        EXPECT_TRUE(contains(err, c.words)) << c.arguments << ": " << err;
        // One line in all: the bad output is reported once for the run, not once for each of the
        // three files in photos.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.arguments << ": " << err;
    }
    // The last row names a.jpg itself as the output folder; the photo must come through unchanged.
    EXPECT_EQ(get("a.jpg"), jpeg_a);
}

// The summary tells what happened apart; the exit status is 1 when any file
// was refused, failed or not reached, 0 when the rest was only skipped.
TEST_F(command_test, the_summary_tells_refused_failed_and_skipped_apart) {
    ASSERT_EQ(run("$QEX pack -q b.jpeg && cp a.jpg c.jpg && $QEX pack -q c.jpg && echo old > a.jpg.qex"), 0);
    // Five inputs, three outcomes: a.jpg and b.jpeg are skipped, bad.jpg and c.jpg.qex are
    // refused, missing.jpg fails. The text "old" in a.jpg.qex does not matter here, because -u
    // goes by the times and does not look at the contents.
    EXPECT_EQ(run("$QEX pack -u a.jpg bad.jpg missing.jpg b.jpeg c.jpg.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: packed 0 files in ")) << err;
    // a.jpg.qex is older than a.jpg? It is newer: skipped as up to date.
    EXPECT_TRUE(contains(err, "; 2 skipped (up to date); 2 files refused; 1 file failed\n")) << err;
    EXPECT_TRUE(contains(err, "qex: c.jpg.qex: not packed: already a packed file")) << err;
    EXPECT_EQ(run("$QEX pack -u b.jpeg a.jpg"), 0) << err;
    // Here the contents do count: a.jpg.qex holds only "old", and unpack reports it as failed, not
    // refused, while b.jpeg.qex is still unpacked.
    EXPECT_EQ(run("$QEX unpack -o back/ b.jpeg.qex a.jpg.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: unpacked 1 file, ")) << err;
    EXPECT_TRUE(contains(err, "; 1 file failed\n")) << err;
    EXPECT_FALSE(contains(err, "refused")) << err;
}

// A file stored whole, cut short or grown is named under -v with the
// reason and counted in the summary; one stored whole for the memory limit
// is named even without -v, with the limit that would pack it.
TEST_F(command_test, a_file_that_packs_worse_is_never_hidden) {
    // A start-of-image marker and one more byte: enough to be taken as a JPEG file, unlike
    // bad.jpg, but with no image to convert. It is stored whole and grows, so it counts under both
    // headings.
    put("tiny.jpg", {0xFF, 0xD8, 0xFF});
    fixture_settings large = fixture_of(1024, 768, 3, 1, 1, false, 0);
    put("large.jpg", make_jpeg(large));
    struct worse_case {
        const char* arguments;
        std::vector<std::string> said;
        std::vector<std::string> not_said;
    };
    // Rows repeat the same inputs, so -f is needed to replace the outputs of earlier rows. The
    // pairs with and without -v show where the names appear, and those for large.jpg show that -q
    // silences the note and that without -M there is nothing to note.
    for (const worse_case& c : {
             worse_case{"pack -v -f tiny.jpg short.jpg a.jpg",
                        {"tiny.jpg: packed into tiny.jpg.qex (3 -> ", " bytes, larger); stored whole: ",
                         "short.jpg: packed into short.jpg.qex (", "; cut short",
                         "a.jpg: packed into a.jpg.qex (" + std::to_string(jpeg_a.size()) + " -> ",
                         "(1 stored whole, 1 cut short, 1 larger than before)\n"},
                        {"note:"}},
             worse_case{"pack -f tiny.jpg short.jpg a.jpg",
                        {"(1 stored whole, 1 cut short, 1 larger than before; -v names them)\n"}, {"tiny.jpg:"}},
             worse_case{"pack -f -v --batch s.qexb tiny.jpg a.jpg",
                        {"tiny.jpg: packed into segment 1 (3 -> ", "(1 stored whole, 1 larger than before)"}, {}},
             worse_case{"pack -f -M 8M large.jpg",
                        {"qex: large.jpg: note: stored whole, without the saving of a compact file: its container "
                         "does not fit the memory limit; -M ",
                         " (or QEX_MEMORY_LIMIT) would pack it", "(1 stored whole; -v names them)"},
                        {}},
             worse_case{"pack -f -q -M 8M large.jpg", {}, {"note:", "packed"}},
             worse_case{"pack -f large.jpg", {"qex: packed 1 file, "}, {"stored whole", "note:"}},
         }) {
        EXPECT_EQ(run(std::string("$QEX ") + c.arguments), 0) << c.arguments << ": " << err;
        for (const std::string& words : c.said) EXPECT_TRUE(contains(err, words)) << c.arguments << ": " << err;
        for (const std::string& words : c.not_said) EXPECT_FALSE(contains(err, words)) << c.arguments << ": " << err;
    }
    // The limit the note names packs the file.
    ASSERT_EQ(run("$QEX pack -f -M 8M large.jpg"), 0);
    // The searched text is five characters long, so this is where the limit starts; it runs to the
    // next space. From "; -M 40M (or" the value taken would be "40M".
    const size_t at = err.find("; -M ") + 5;
    const std::string limit = err.substr(at, err.find(' ', at) - at);
    EXPECT_EQ(run("$QEX pack -f -v -M " + limit + " large.jpg"), 0) << err;
    EXPECT_FALSE(contains(err, "stored whole")) << limit << ": " << err;
}

TEST_F(command_test, as_root_outputs_keep_the_owner_and_group) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    ASSERT_EQ(run("chown 1234:5678 a.jpg b.jpeg && chmod 640 a.jpg b.jpeg"), 0);
    // The group of b.jpeg changes only before the last command, so s.qexb is made from inputs with
    // the same owner and group, and t.qexb from inputs that differ in group.
    ASSERT_EQ(run("$QEX pack a.jpg b.jpeg && $QEX unpack -o back/ a.jpg.qex && $QEX pack --batch s.qexb a.jpg b.jpeg "
                  "&& $QEX unpack --batch s.qexb -o stream/ && chown 1234:99 b.jpeg && $QEX pack --batch t.qexb a.jpg b.jpeg"),
              0)
        << err;
    struct owner_case {
        const char* name;
        uid_t owner;
        gid_t group;
    };
    // A stream takes the owner and group its inputs share, and files unpacked from it get those of
    // the stream. The inputs of t.qexb have groups 5678 and 99, so it stays 0:0, owner included,
    // although both belong to 1234.
    for (const owner_case& c : {owner_case{"a.jpg.qex", 1234, 5678}, owner_case{"b.jpeg.qex", 1234, 5678},
                                owner_case{"back/a.jpg", 1234, 5678}, owner_case{"s.qexb", 1234, 5678},
                                owner_case{"stream/000001.jpg", 1234, 5678}, owner_case{"t.qexb", 0, 0}}) {
        EXPECT_EQ(status_of(c.name).st_uid, c.owner) << c.name;
        EXPECT_EQ(status_of(c.name).st_gid, c.group) << c.name;
        // The mode is the same for all, t.qexb too, because its two inputs still agree on 0640.
        EXPECT_EQ(status_of(c.name).st_mode & 0777, 0640u) << c.name;
    }
    EXPECT_EQ(get("back/a.jpg"), jpeg_a);
}

}  // namespace
