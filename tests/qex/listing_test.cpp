// qex list (and -l): a line per packed file with its sizes, saving, form and
// what its container records, the totals, what pack would give for a JPEG
// file, folders and batch streams; --json for list and info, valid JSON
// whatever the file names; and verify and info over batch streams.
#include "command_fixture.h"

#include <algorithm>

#include "batch_stream.h"
#include "container_checks.h"

namespace {

using bytes = std::vector<uint8_t>;

// A script that loads the JSON document in `json_file` as `d` (Python's
// reader: strict JSON) and prints each expression's value on a line.
std::string json_query(const std::string& json_file, const std::vector<std::string>& expressions) {
    // The script sits in single quotes for the shell, so neither the file name nor an expression
    // may hold one; strings inside the Python use double quotes instead.
    std::string script = "python3 -c 'import json; d=json.load(open(\"" + json_file + "\"))";
    // An expression may have commas at its top level: print then takes them as several arguments
    // and joins their values with single spaces, so "d[\"a\"], d[\"b\"]" gives one line such as
    // "compact 120".
    for (const std::string& expression : expressions) script += "; print(" + expression + ")";
    return script + "'";
}

// A Python expression over `d` and the text print gives for it, so values are in Python's
// spelling: True rather than true, [2, 2] for an array.
struct json_case {
    std::string expression;
    std::string value;
};

// The script of json_query for the cases, and the output it must print.
std::string json_script(const std::string& json_file, const std::vector<json_case>& cases, std::string& expected) {
    std::vector<std::string> expressions;
    // Emptied first, so that a string used before does not leave old lines in front of the new
    // ones.
    expected.clear();
    for (const json_case& c : cases) {
        expressions.push_back(c.expression);
        // The newline is the one print ends its line with; the cases' order is thus the order of
        // the output's lines, which are compared as one string.
        expected += c.value + "\n";
    }
    return json_query(json_file, expressions);
}

TEST_F(command_test, list_tells_sizes_saving_form_and_what_was_recorded) {
    bytes twice = jpeg_a;
    // Puts a second start-of-image marker right behind the first, which makes the file two bytes
    // longer than a.jpg; the size that the JSON records further down is this longer one.
    twice.insert(twice.begin() + 2, {0xFF, 0xD8});  // two images: kept whole
    put("twice.jpg", twice);
    ASSERT_EQ(run("$QEX pack -q a.jpg b.jpeg short.jpg twice.jpg && $QEX pack -q --container -o plain.qex a.jpg"), 0)
        << err;
    ASSERT_EQ(run("$QEX list a.jpg.qex b.jpeg.qex short.jpg.qex twice.jpg.qex plain.qex"), 0) << err;
    struct line_case {
        const char* name;
        std::vector<std::string> words;
    };
    for (const line_case& c : {line_case{"a.jpg.qex", {"compact 2 L5", " -   "}},
                               line_case{"short.jpg.qex", {"cut short"}},
                               line_case{"twice.jpg.qex", {"whole file"}},
                               line_case{"plain.qex", {"container 24"}}}) {
        // The name ends its row, so the space before it and the newline after it pin the whole
        // name: a search for a.jpg.qex cannot stop inside a longer name.
        const size_t end = out.find(std::string(" ") + c.name + "\n");
        ASSERT_NE(end, std::string::npos) << c.name << "\n" << out;
        // Takes the row up to the space before the name, leaving the name out, so the words must
        // come from the columns. With the newline before the row at 10 and the space at 50, it is
        // the 40 characters from 11 to 50.
        const std::string line = out.substr(out.rfind('\n', end) + 1, end - out.rfind('\n', end));
        for (const std::string& words : c.words) EXPECT_TRUE(contains(line, words)) << c.name << ": " << line;
    }
    EXPECT_TRUE(contains(out, "packed        JPEG  saving  form")) << out;
    EXPECT_TRUE(contains(out, " 5 files\n")) << out;
    // -l is the same command.
    const std::string listed = out;
    // run puts this output into `out`, hence the copy taken before it; the two are then compared
    // whole.
    ASSERT_EQ(run("$QEX -l a.jpg.qex b.jpeg.qex short.jpg.qex twice.jpg.qex plain.qex"), 0) << err;
    EXPECT_EQ(out, listed);

    // The exact numbers, in JSON: a packed file's, and what pack would give
    // for a JPEG file.
    ASSERT_EQ(run("$QEX list --json a.jpg.qex a.jpg short.jpg.qex twice.jpg plain.qex > list.json"), 0) << err;
    // This size comes from packing the bytes here, not from the command's output. It serves for
    // both a.jpg.qex and a.jpg, since the forecast for a JPEG file must equal what packing it
    // gives.
    const std::string packed_a = std::to_string(compact_proven(jpeg_a).size());
    std::string expected;
    // The entries of "files" follow the order of the command line: 0 is a.jpg.qex, 1 a.jpg, 2
    // short.jpg.qex, 3 twice.jpg, 4 plain.qex. The saving is a fraction of the JPEG file's size
    // rounded to six places, so 750 bytes packed from 1000 would be 0.25; Python does the sum,
    // which keeps C++ number formatting out of it.
    const std::string script = json_script(
        "list.json",
        {
            json_case{"d[\"files\"][0][\"kind\"], d[\"files\"][0][\"packed_size\"], d[\"files\"][0][\"jpeg_size\"]",
                      "compact " + packed_a + " " + std::to_string(jpeg_a.size())},
            json_case{"d[\"files\"][1][\"kind\"], d[\"files\"][1][\"packed_size\"], d[\"files\"][1][\"size\"]",
                      "jpeg " + packed_a + " " + std::to_string(jpeg_a.size())},
            json_case{"d[\"files\"][0][\"saving\"] == round(1 - " + packed_a + " / " + std::to_string(jpeg_a.size()) +
                          ", 6)",
                      "True"},
            json_case{"d[\"files\"][2][\"cut_short\"], d[\"files\"][2][\"whole_file\"], "
                      "[p for p in d[\"files\"][2][\"recorded\"] if p.startswith(\"cut short\")] != []",
                      "True False True"},
            json_case{"d[\"files\"][3][\"whole_file\"], d[\"files\"][3][\"recorded\"][0]",
                      "True the whole file kept as it is (" + std::to_string(twice.size()) + " bytes)"},
            json_case{"d[\"files\"][4][\"kind\"], d[\"files\"][4][\"format_version\"], d[\"files\"][4][\"jpeg_size\"]",
                      "container 24 " + std::to_string(jpeg_a.size())},
            json_case{"d[\"totals\"][\"files\"], d[\"totals\"][\"failed\"]", "5 0"},
        },
        expected);
    // JSON that does not parse, or a key that is absent, ends Python with a nonzero status, and
    // the message in `err` tells which.
    ASSERT_EQ(run(script), 0) << err;
    EXPECT_EQ(out, expected);
}

TEST_F(command_test, the_list_table_stays_aligned_for_every_form) {
    // The widest forms: the most embedded images a file may hold, a level
    // as large as its header byte takes, version 1 (no level); a plain
    // container, many times its JPEG file; a JPEG file as pack would give it.
    const std::string seeds = QEX_SOURCE_DIR "/fuzz/seeds/";
    ASSERT_EQ(run("cp " + seeds + "embedded_fuzz/appended.jpg " + seeds + "compact_fuzz/tiny.qex . && "
                  "$QEX pack -q a.jpg appended.jpg && $QEX pack -q --container -o plain.qex a.jpg"),
              0) << err;
    const bytes appended = get("appended.jpg");
    // Looks for the next start-of-image marker, the first two bytes of jpeg_a, from offset 2 on,
    // so that the file's own marker at offset 0 is not the one found.
    const size_t second = size_t(std::search(appended.begin() + 2, appended.end(), jpeg_a.begin(), jpeg_a.begin() + 2) -
                                 appended.begin());
    bytes many(appended.begin(), appended.begin() + long(second));
    // Repeats everything from that marker on 16 times behind the first part, so appended.jpg's
    // "+1" becomes "+16" in the form. With the marker at 500 in a file of 800 bytes, the result
    // has 500 + 16 * 300 = 5300.
    for (int i = 0; i < 16; ++i) many.insert(many.end(), appended.begin() + long(second), appended.end());
    put("many.jpg", many);
    bytes level = get("a.jpg.qex");
    // This byte holds the level that the form shows after the L, so 5 becomes 255, three digits
    // wide. list must still take the changed file and exit with 0.
    level[40] = 255;
    put("level.qex", level);
    ASSERT_EQ(run("$QEX pack -q many.jpg && $QEX list a.jpg.qex appended.jpg.qex many.jpg.qex level.qex tiny.qex "
                  "plain.qex a.jpg"),
              0) << err;
    struct row {
        const char* form;
        const char* name;
    };
    const std::string table = out;
    // The header is the table's first line, so this offset into the whole text is also the column
    // in which the names start.
    const size_t name_column = table.find("name\n");
    ASSERT_NE(name_column, std::string::npos) << table;
    // The last entry is the totals line, checked for its alignment alone: its "7 files" must start
    // in the same column as the names.
    for (const row& r : {row{"compact 2 L5 ", "a.jpg.qex"}, row{"compact 3 L5 +1 ", "appended.jpg.qex"},
                         row{"compact 3 L5 +16 ", "many.jpg.qex"}, row{"compact 2 L255 ", "level.qex"},
                         row{"compact 1 ", "tiny.qex"}, row{"container 24 ", "plain.qex"},
                         row{"JPEG file ", "a.jpg"}, row{"", "7 files"}}) {
        const size_t end = table.find(std::string(" ") + r.name + "\n");
        ASSERT_NE(end, std::string::npos) << r.name << "\n" << table;
        const size_t start = table.rfind('\n', end) + 1;
        const std::string line = table.substr(start, end + 1 - start);
        EXPECT_TRUE(contains(line, r.form)) << line;
        EXPECT_EQ(end + 1 - start, name_column) << table;  // where the header's "name" starts
    }
}

TEST_F(command_test, list_takes_folders_batch_streams_and_reports_what_it_cannot_read) {
    put("photos/a.jpg", jpeg_a);
    put("photos/sub/b.jpeg", jpeg_b);
    // The first command mirrors photos into packed, and the second puts a stream of the same two
    // files beside the results, so one walk meets both kinds.
    ASSERT_EQ(run("$QEX pack -q -r -o packed photos && $QEX pack -q --batch packed/all.qexb photos/a.jpg "
                  "photos/sub/b.jpeg"),
              0)
        << err;
    ASSERT_EQ(run("$QEX list -r packed"), 0) << err;
    // The total is 4 because a stream counts by its segments: two packed files and two segments.
    for (const char* name : {" packed/a.jpg.qex\n", " packed/all.qexb: segment 1\n", " packed/all.qexb: segment 2\n",
                             " packed/sub/b.jpeg.qex\n", " 4 files\n"}) {
        EXPECT_TRUE(contains(out, name)) << name << "\n" << out;
    }
    // A stream on the standard input, and one named by --batch whatever its
    // name.
    ASSERT_EQ(run("cp packed/all.qexb stream.bin && $QEX list < packed/all.qexb && $QEX list --batch stream.bin"), 0)
        << err;
    // `out` holds the output of both commands, and the name before "segment 2" tells which of them
    // wrote the row.
    EXPECT_TRUE(contains(out, " (standard input): segment 2\n")) << out;
    EXPECT_TRUE(contains(out, " stream.bin: segment 2\n")) << out;
    // Damaged and foreign files: named on standard error, and in the JSON.
    bytes damaged = compact_proven(jpeg_a);
    // Keeps the first 30 bytes, so the file starts as a packed file does but breaks off.
    damaged.resize(30);
    put("damaged.qex", damaged);
    // One good file among the bad ones does not save the exit status, yet the JSON must still be
    // complete and list that file.
    EXPECT_EQ(run("$QEX list --json damaged.qex bad.jpg missing.qex packed/a.jpg.qex > list.json"), 1);
    EXPECT_TRUE(contains(err, "qex: damaged.qex: not listed: ")) << err;
    EXPECT_TRUE(contains(err, "qex: bad.jpg: not listed: does not pack: not a JPEG file")) << err;
    // A path that names nothing is no file listed: it is told on standard
    // error and counted.
    EXPECT_TRUE(contains(err, "qex: missing.qex: No such file or directory")) << err;
    // The path that names nothing has no entry under "files" but is in the failed count:
    // damaged.qex, bad.jpg and missing.qex make 3, against 1 file listed.
    ASSERT_EQ(run(json_query("list.json", {"[(f[\"name\"], \"error\" in f) for f in d[\"files\"]], "
                                           "d[\"totals\"][\"files\"], d[\"totals\"][\"failed\"]"})),
              0)
        << err;
    EXPECT_EQ(out, "[('damaged.qex', True), ('bad.jpg', True), ('packed/a.jpg.qex', False)] 1 3\n");
    // -l is the list command, and no other.
    EXPECT_EQ(run("$QEX pack -l a.jpg"), 2);
    EXPECT_TRUE(contains(err, "-l lists files; it takes no other command than list (not pack)")) << err;
    // Misuse of the options exits with 2, apart from the 1 of a run in which a file failed.
    EXPECT_EQ(run("$QEX verify --json a.jpg"), 2);
    EXPECT_TRUE(contains(err, "--json belongs to info and list")) << err;
}

TEST_F(command_test, json_is_valid_whatever_the_file_names) {
    // Holds what JSON must escape (a quote, a backslash, a newline, tabs) and two bytes that are
    // not valid UTF-8.
    const std::string odd = "odd \"name\"\\\nwith\ttabs \xff\xfe.jpg";
    put(odd, jpeg_a);
    // The semicolon lets list run although info fails on bad.jpg too; the status checked is that
    // of list, the last command.
    ASSERT_EQ(run("$QEX info --json -r . > info.json; $QEX list --json -r . > list.json"), 1);  // bad.jpg fails
    for (const char* file : {"info.json", "list.json"}) {
        // Both sides are sorted, so the order of the folder walk does not matter. The raw string
        // leaves the escapes for Python to read, and the two invalid bytes must come out as two
        // U+FFFD characters.
        const std::string names = R"(sorted(f["name"] for f in d["files"]) == sorted(["./a.jpg", "./b.jpeg", )"
                                  R"("./bad.jpg", "./short.jpg", "./odd \"name\"\\\nwith\ttabs \ufffd\ufffd.jpg"]))";
        ASSERT_EQ(run(json_query(file, {names})), 0)
            << file << ": " << err;
        EXPECT_EQ(out, "True\n") << file << "\n" << text(file);
    }
}

TEST_F(command_test, info_json_describes_what_the_text_tells) {
    ASSERT_EQ(run("$QEX pack -q -o c.qex a.jpg && $QEX info --json c.qex b.jpeg short.jpg > info.json"), 0) << err;
    std::string expected;
    // "size" is that of the file named, here the packed one, while "jpeg_size" is that of the JPEG
    // file it gives back. In the last case the split keeps the part before the colon, so the
    // wording after it is free, but there must be exactly one record.
    const std::string script = json_script(
        "info.json",
        {
            json_case{"d[\"files\"][0][\"kind\"], d[\"files\"][0][\"converts\"], d[\"files\"][0][\"rebuilt_size\"], "
                      "d[\"files\"][0][\"jpeg_size\"]",
                      "compact True " + std::to_string(jpeg_a.size()) + " " + std::to_string(jpeg_a.size())},
            json_case{"d[\"files\"][0][\"frame\"][\"type\"], d[\"files\"][0][\"frame\"][\"width\"], "
                      "d[\"files\"][0][\"frame\"][\"height\"], len(d[\"files\"][0][\"frame\"][\"components\"])",
                      "baseline (SOF0) 40 24 3"},
            json_case{"d[\"files\"][0][\"frame\"][\"components\"][0][\"sampling\"]", "[2, 2]"},
            json_case{"d[\"files\"][0][\"saving\"] == round(1 - d[\"files\"][0][\"size\"] / " +
                          std::to_string(jpeg_a.size()) + ", 6)",
                      "True"},
            json_case{"d[\"files\"][1][\"kind\"], d[\"files\"][1][\"packs\"], d[\"files\"][1][\"packed_size\"], "
                      "d[\"files\"][1][\"frame\"][\"type\"], len(d[\"files\"][1][\"scans\"]) > 1",
                      "jpeg True " + std::to_string(compact_proven(jpeg_b).size()) + " progressive (SOF2) True"},
            json_case{"d[\"files\"][1][\"scans\"][0][\"spectral\"], d[\"files\"][1][\"padding_bit\"]", "[0, 0] 1"},
            json_case{"[p.split(\":\")[0] for p in d[\"files\"][2][\"recorded\"]]",
                      "['cut short']"},
        },
        expected);
    ASSERT_EQ(run(script), 0) << err;
    EXPECT_EQ(out, expected);
}

TEST_F(command_test, verify_and_info_take_batch_streams) {
    ASSERT_EQ(run("$QEX pack -q --batch s.qexb a.jpg short.jpg b.jpeg"), 0) << err;
    struct stream_case {
        const char* command;
        int status;
        std::vector<std::string> said;  // on standard error, or (info) standard output
    };
    // The cases run in order in one folder. The walk of "." verifies 6 files, the three segments
    // of s.qexb and the three good JPEG files, and bad.jpg fails; the copy `plain` from the case
    // before is not counted, though it is taken as a stream when named.
    for (const stream_case& c : {
             stream_case{"$QEX verify s.qexb", 0, {"qex: verified 3 files in "}},
             stream_case{"$QEX verify -v --batch - < s.qexb", 0,
                         {"(standard input): segment 3: gives its " + std::to_string(jpeg_b.size()) + "-byte JPEG file"}},
             stream_case{"cp s.qexb plain && $QEX verify -v plain", 0, {"plain: segment 2: gives its "}},
             stream_case{"$QEX verify -r .", 1, {"qex: verified 6 files in ", "; 1 file failed"}},
             stream_case{"$QEX info s.qexb", 0,
                         {"s.qexb: segment 1: packed file, ", "s.qexb: segment 3: packed file, ",
                          "frame: progressive (SOF2)"}},
             stream_case{"$QEX unpack s.qexb", 1, {"a batch stream: qex unpack --batch s.qexb -o FOLDER"}},
         }) {
        EXPECT_EQ(run(c.command), c.status) << c.command << ": " << err;
        for (const std::string& words : c.said) {
            // verify reports on standard error and info on standard output, so the words are
            // sought in both together.
            EXPECT_TRUE(contains(err + out, words)) << c.command << ": " << err << out;
        }
    }
    // A damaged segment is named by its number; the others still check.
    bytes damaged = compact_proven(jpeg_b);
    // Flips one bit in the middle, which leaves the segment's length as it was.
    damaged[damaged.size() / 2] ^= 0x10;
    put("mixed.qexb", build_batch_stream({compact_proven(jpeg_a), damaged, pack_proven(jpeg_b)}));
    EXPECT_EQ(run("$QEX verify mixed.qexb"), 1);
    EXPECT_TRUE(contains(err, "qex: mixed.qexb: segment 2: ")) << err;
    EXPECT_TRUE(contains(err, "qex: verified 2 files in ")) << err;
    // Without -v a good segment is not mentioned, so either number here would mean that the damage
    // had spread beyond segment 2.
    EXPECT_FALSE(contains(err, "segment 1:") || contains(err, "segment 3:")) << err;
}

}  // namespace
