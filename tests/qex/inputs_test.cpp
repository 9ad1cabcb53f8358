// What qex takes as input: folders with -r (every JPEG extension, packed
// files for unpack, verify and info) and their tree mirrored under -o, the
// rest of a run going on past missing and unreadable files and folders, a
// terminal refused as input, and damaged containers salvaged on request.
#include "command_fixture.h"

#include "container_checks.h"

namespace {

using bytes = std::vector<uint8_t>;
using names = std::vector<std::string>;

TEST_F(command_test, folders_are_walked_with_r_and_mirrored_under_o) {
    put("photos/a/IMG.JPG", jpeg_a);
    put("photos/c/IMG.JPG", jpeg_b);
    put("photos/d.jfif", jpeg_a);
    put("photos/e.JPE", jpeg_b);
    put("photos/f.jpeg", jpeg_a);
    put("photos/notes.txt", {'h', 'i'});
    EXPECT_EQ(run("$QEX pack photos"), 1);
    EXPECT_TRUE(contains(err, "qex: photos: is a folder (use -r to take the files in it)")) << err;
    ASSERT_EQ(run("$QEX pack -r -o packed photos"), 0) << err;
    EXPECT_EQ(files_below("packed"),
              (names{"a/IMG.JPG.qex", "c/IMG.JPG.qex", "d.jfif.qex", "e.JPE.qex", "f.jpeg.qex"}));
    EXPECT_EQ(get("packed/c/IMG.JPG.qex"), compact_proven(jpeg_b));

    // verify and info find packed files in folders; unpack mirrors back.
    ASSERT_EQ(run("$QEX verify -r -v packed"), 0) << err;
    EXPECT_TRUE(contains(err, "qex: verified 5 files")) << err;
    ASSERT_EQ(run("$QEX info -r packed photos"), 0) << err;
    size_t described = 0;
    for (size_t at = out.find("\n  frame: "); at != std::string::npos; at = out.find("\n  frame: ", at + 1)) ++described;
    EXPECT_EQ(described, 10u) << out;
    ASSERT_EQ(run("$QEX unpack -r -o restored packed"), 0) << err;
    EXPECT_EQ(files_below("restored"), (names{"a/IMG.JPG", "c/IMG.JPG", "d.jfif", "e.JPE", "f.jpeg"}));
    EXPECT_EQ(get("restored/a/IMG.JPG"), jpeg_a);
    EXPECT_EQ(get("restored/c/IMG.JPG"), jpeg_b);

    // Beside the inputs, and into a folder for several named files.
    ASSERT_EQ(run("$QEX pack -r photos"), 0) << err;
    EXPECT_TRUE(exists("photos/a/IMG.JPG.qex"));
    ASSERT_EQ(run("$QEX pack -o flat/ photos/a/IMG.JPG"), 0) << err;
    EXPECT_EQ(files_below("flat"), (names{"IMG.JPG.qex"}));
    EXPECT_EQ(run("$QEX pack -o flat2 photos/a/IMG.JPG photos/c/IMG.JPG"), 1);
    EXPECT_TRUE(contains(err, "qex: flat2/IMG.JPG.qex: was already written by this command")) << err;
    EXPECT_EQ(get("flat2/IMG.JPG.qex"), compact_proven(jpeg_a));
}

TEST_F(command_test, a_missing_or_unreadable_input_is_reported_and_the_rest_goes_on) {
    put("photos/one.jpg", jpeg_a);
    put("photos/locked/two.jpg", jpeg_b);
    put("photos/three.jpg", jpeg_b);
    put("secret.jpg", jpeg_a);
    // Root reads everything: the unreadable cases run as nobody.
    std::string as_user = privileged() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    ASSERT_EQ(run("chmod -R a+rwX . && chmod 000 photos/locked secret.jpg"), 0);
    struct failure_case {
        const char* arguments;
        const char* expected_message;
        names written;  // below the test folder, .qex files only
    };
    for (const failure_case& c : {
             failure_case{"pack a.jpg missing.jpg b.jpeg", "qex: missing.jpg: No such file or directory",
                          {"a.jpg.qex", "b.jpeg.qex"}},
             failure_case{"pack a.jpg secret.jpg b.jpeg", "qex: secret.jpg: Permission denied",
                          {"a.jpg.qex", "b.jpeg.qex"}},
             failure_case{"pack -r photos a.jpg", "qex: photos/locked: Permission denied",
                          {"a.jpg.qex", "photos/one.jpg.qex", "photos/three.jpg.qex"}},
         }) {
        ASSERT_EQ(run("find . -name '*.qex' -delete"), 0);
        EXPECT_EQ(run(as_user + "$QEX " + c.arguments), 1) << c.arguments;
        EXPECT_TRUE(contains(err, c.expected_message)) << c.arguments << ": " << err;
        // The file is not refused: it failed (qex never saw it).
        EXPECT_TRUE(contains(err, "; 1 file failed\n")) << c.arguments << ": " << err;
        EXPECT_FALSE(contains(err, "refused")) << c.arguments << ": " << err;
        ASSERT_EQ(run("find . -name '*.qex' | sed 's|^./||' | LC_ALL=C sort"), 0);
        std::string listing;
        for (const std::string& name : c.written) listing += name + "\n";
        EXPECT_EQ(out, listing) << c.arguments;
    }
    EXPECT_EQ(run("find . -name '*.qex' -delete && " + as_user + "$QEX verify -r photos a.jpg"), 1);
    EXPECT_TRUE(contains(err, "qex: photos/locked: Permission denied")) << err;
    EXPECT_TRUE(contains(err, "qex: verified 3 files")) << err;
}

TEST_F(command_test, a_terminal_is_refused_as_input_and_output) {
    // script(1) gives the command a terminal as its standard input and output.
    for (const char* arguments : {"pack -o x.qex -", "unpack -o x.jpg -", "verify -", "info -", "unpack --batch - -o out"}) {
        EXPECT_EQ(run(std::string("script -qec \"$QEX ") + arguments + "\" /dev/null"), 1) << arguments;
        EXPECT_TRUE(contains(out, "will not read binary data from a terminal")) << arguments << ": " << out;
    }
    EXPECT_EQ(run("script -qec \"$QEX pack -o - a.jpg\" /dev/null"), 1);
    EXPECT_TRUE(contains(out, "will not write binary data to a terminal")) << out;
}

TEST_F(command_test, a_container_cut_in_its_arrays_is_salvaged_on_request) {
    // a.jpg has libjpeg's standard Huffman tables, which code the zeros that
    // stand in for the missing coefficients.
    bytes container = pack_proven(jpeg_a);
    bytes cut(container.begin(), container.begin() + long(container.size() / 2));
    put("cut.qex", cut);
    // What the filter gives for it: the image made of what was read.
    ASSERT_EQ(run("$UNQEX x cut.qex cut.jpgb x"), 0) << err;
    bytes salvaged = get("cut.jpgb");
    ASSERT_GT(salvaged.size(), 4u);
    salvaged.resize(salvaged.size() - 4);  // the separator
    EXPECT_EQ(run("$QEX unpack cut.qex"), 1);
    EXPECT_TRUE(contains(err, "qex: cut.qex: not unpacked: does not convert: unexpected end of file "
                              "(--salvage writes the image made of what could be read)")) << err;
    EXPECT_FALSE(exists("cut.jpg"));
    ASSERT_EQ(run("$QEX unpack --salvage cut.qex"), 0) << err;
    EXPECT_TRUE(contains(err, "qex: cut.qex: warning: damaged container")) << err;
    EXPECT_EQ(get("cut.jpg"), salvaged);
    // A container of a header alone gives nothing to salvage.
    bytes header_only(container.begin(), container.begin() + 40);
    put("header.qex", header_only);
    EXPECT_EQ(run("$QEX unpack --salvage header.qex"), 1);
    EXPECT_FALSE(exists("header.jpg"));
}

}  // namespace
