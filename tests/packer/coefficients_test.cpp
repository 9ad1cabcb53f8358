// The packer's coefficients against libjpeg-turbo's jpeg_read_coefficients,
// and its containers against the test-only maker, on the corpus, on
// generated pictures and on random coefficients.
#include <gtest/gtest.h>

#include "container_checks.h"
#include "converter/convert.h"
#include "jpeg_fixtures.h"
#include "jpeg_to_container.h"
#include "two_threads.h"
#include "container/container_view.h"
#include "container/pack_report.h"

namespace {

int padding_of(const std::vector<uint8_t>& container) {
    container_view view;
    pack_report report;
    if (!read_container_view(container.data(), container.size(), view, report)) return -1;
    return view.padding_bit;
}

// Packs, then checks the coefficients against libjpeg and, for a plain
// container (`with_maker`), the container against the maker's.
void check_file(const std::vector<uint8_t>& jpeg, const std::string& name, bool with_maker = true) {
    std::string why;
    std::vector<uint8_t> container = pack_proven(jpeg, &why);
    ASSERT_FALSE(container.empty()) << name << ": " << why;
    std::vector<libjpeg_component> lib;
    std::string message;
    ASSERT_TRUE(read_with_libjpeg(jpeg, lib, message)) << name << ": " << message;
    expect_coefficients_equal(container, lib, name);
    if (!with_maker) return;
    container_result maker = jpeg_to_container(jpeg, container_options{uint8_t(padding_of(container))});
    ASSERT_TRUE(maker.ok) << name << ": " << maker.message;
    EXPECT_TRUE(maker.container == container) << name << ": the maker's container differs";
}

// Packs a file that must pack; true when its container is plain (no
// recorded facts, not kept whole).
bool packs_plainly(const std::vector<uint8_t>& jpeg, const std::string& name) {
    std::string why;
    std::vector<uint8_t> container = pack_proven(jpeg, &why);
    EXPECT_FALSE(container.empty()) << name << ": " << why;
    container_view view;
    pack_report report;
    if (!read_container_view(container.data(), container.size(), view, report)) return false;
    return !view.whole_file && no_facts(view.facts);
}

// Every corpus file packs. Those whose containers are plain (no recorded
// facts) hold libjpeg's coefficients and equal the maker's containers; the
// others (cut short, damaged, or kept whole) are left to the round trip.
TEST(packer_coefficients, corpus_files_match_libjpeg_and_the_maker) {
    std::vector<std::string> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    size_t plain = 0;
    for (const std::string& file : files) {
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(read_whole_file(file, jpeg)) << file;
        if (!packs_plainly(jpeg, file)) continue;
        ++plain;
        check_file(jpeg, file);
    }
    EXPECT_GT(plain, files.size() * 9 / 10);
}

// The corpus files that pack plainly, re-coded progressive (libjpeg's
// standard progression, with and without restart intervals, as jpegtran
// -progressive writes them): real pictures through every kind of
// progressive scan, refinement above all. A re-coded file may need a
// recorded fact (libjpeg's end-of-band rule), which the maker does not
// write: its coefficients are checked all the same.
TEST(packer_coefficients, corpus_files_recoded_progressive_match_libjpeg_and_the_maker) {
    std::vector<std::string> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    fixture_settings codings[2];
    codings[0].progressive = true;
    codings[1].progressive = true;
    codings[1].restart_interval = 3;
    size_t recoded = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(read_whole_file(files[i], jpeg)) << files[i];
        if (!packs_plainly(jpeg, files[i])) continue;
        const fixture_settings& coding = codings[i % 2];
        std::vector<uint8_t> progressive = recode_jpeg(jpeg, coding);
        ASSERT_FALSE(progressive.empty()) << files[i];
        ++recoded;
        std::string name = files[i] + (coding.restart_interval ? ", progressive with restarts" : ", progressive");
        check_file(progressive, name, packs_plainly(progressive, name));
    }
    EXPECT_GT(recoded, files.size() * 9 / 10);
}

fixture_settings grey(int width, int height) {
    fixture_settings s;
    s.components = 1;
    s.h[0] = s.v[0] = 1;
    s.width = width;
    s.height = height;
    return s;
}

fixture_settings colour(int width, int height, int h0, int v0) {
    fixture_settings s;
    s.width = width;
    s.height = height;
    s.h[0] = h0;
    s.v[0] = v0;
    return s;
}

jpeg_scan_info scan(int count, int c0, int c1, int c2, int ss, int se, int ah, int al) {
    jpeg_scan_info info{};
    info.comps_in_scan = count;
    info.component_index[0] = c0;
    info.component_index[1] = c1;
    info.component_index[2] = c2;
    info.Ss = ss;
    info.Se = se;
    info.Ah = ah;
    info.Al = al;
    return info;
}

struct generated_case {
    const char* name;
    fixture_settings settings;
};

std::vector<generated_case> generated_cases() {
    std::vector<generated_case> cases;
    cases.push_back({"grey 17x9", grey(17, 9)});
    cases.push_back({"grey 1x1", grey(1, 1)});
    fixture_settings grey_padded = grey(23, 19);
    grey_padded.h[0] = grey_padded.v[0] = 2;  // one component: MCUs of one block, grid padded to 2x2
    cases.push_back({"grey sampled 2x2", grey_padded});
    cases.push_back({"4:2:0 48x32", colour(48, 32, 2, 2)});
    cases.push_back({"4:2:0 37x23", colour(37, 23, 2, 2)});
    cases.push_back({"4:2:2 41x17", colour(41, 17, 2, 1)});
    cases.push_back({"4:4:0 30x40", colour(30, 40, 1, 2)});
    cases.push_back({"4:4:4 33x33", colour(33, 33, 1, 1)});
    cases.push_back({"4:1:1 70x20", colour(70, 20, 4, 1)});
    fixture_settings mixed = colour(45, 27, 1, 2);
    mixed.h[1] = 2;
    cases.push_back({"mixed sampling", mixed});
    fixture_settings big = colour(300, 200, 2, 2);
    big.quality = 92;
    cases.push_back({"4:2:0 300x200", big});
    fixture_settings restart_every = colour(37, 23, 2, 2);
    restart_every.restart_interval = 1;
    cases.push_back({"restart every MCU", restart_every});
    fixture_settings restart_three = colour(77, 51, 2, 1);
    restart_three.restart_interval = 3;
    cases.push_back({"restart every 3 MCUs", restart_three});
    fixture_settings q100 = colour(64, 48, 2, 2);
    q100.quality = 100;
    cases.push_back({"quality 100", q100});
    fixture_settings q5 = colour(64, 48, 2, 2);
    q5.quality = 5;
    cases.push_back({"quality 5", q5});
    fixture_settings optimized = colour(64, 48, 2, 2);
    optimized.optimize = true;
    cases.push_back({"optimized tables", optimized});
    fixture_settings cmyk;
    cmyk.components = 4;
    for (int c = 0; c < 4; ++c) cmyk.h[c] = cmyk.v[c] = 1;
    cases.push_back({"four components", cmyk});
    fixture_settings separate = colour(50, 30, 2, 2);
    separate.scans = {scan(1, 0, 0, 0, 0, 63, 0, 0), scan(1, 1, 0, 0, 0, 63, 0, 0), scan(1, 2, 0, 0, 0, 63, 0, 0)};
    separate.restart_interval = 2;
    cases.push_back({"sequential, one scan per component", separate});
    fixture_settings progressive = colour(64, 48, 2, 2);
    progressive.progressive = true;
    cases.push_back({"progressive 4:2:0", progressive});
    fixture_settings progressive_odd = grey(37, 29);
    progressive_odd.progressive = true;
    cases.push_back({"progressive grey 37x29", progressive_odd});
    fixture_settings progressive_restart = colour(77, 51, 2, 2);
    progressive_restart.progressive = true;
    progressive_restart.restart_interval = 2;
    cases.push_back({"progressive with restarts", progressive_restart});
    fixture_settings deep = colour(90, 60, 2, 1);
    deep.quality = 95;
    deep.scans = {scan(3, 0, 1, 2, 0, 0, 0, 2),  scan(3, 0, 1, 2, 0, 0, 2, 1), scan(1, 0, 0, 0, 1, 2, 0, 3),
                  scan(1, 0, 0, 0, 3, 63, 0, 2), scan(1, 1, 0, 0, 1, 63, 0, 1), scan(1, 2, 0, 0, 1, 63, 0, 0),
                  scan(1, 0, 0, 0, 1, 2, 3, 2),  scan(1, 0, 0, 0, 1, 63, 2, 1), scan(1, 0, 0, 0, 1, 63, 1, 0),
                  scan(1, 1, 0, 0, 1, 63, 1, 0), scan(3, 0, 1, 2, 0, 0, 1, 0)};
    deep.restart_interval = 5;
    cases.push_back({"progressive, deep successive approximation", deep});
    return cases;
}

TEST(packer_coefficients, generated_pictures_match_libjpeg_and_the_maker) {
    for (const generated_case& c : generated_cases()) {
        std::vector<uint8_t> jpeg = make_jpeg(c.settings);
        ASSERT_FALSE(jpeg.empty()) << c.name;
        check_file(jpeg, c.name);
    }
}

// Coefficients drawn at random: long zero runs, values up to 10 bits, blocks
// that are all zero and blocks whose last coefficient is set.
void randomise(unsigned& seed, JCOEF* block) {
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    block[0] = JCOEF(int(next(2001)) - 1000);
    unsigned kind = next(4);
    for (int k = 1; k < 64; ++k) {
        int value = 0;
        if (kind == 1 && next(3) == 0) value = int(next(7)) - 3;
        if (kind == 2 && next(20) == 0) value = int(next(2047)) - 1023;
        if (kind == 3 && (k == 63 || next(40) == 0)) value = next(2) ? 1 : -1;
        block[zigzag_natural[k]] = JCOEF(value);
    }
}

TEST(packer_coefficients, random_coefficients_round_trip_in_every_coding) {
    fixture_settings base = colour(83, 61, 2, 2);
    std::vector<fixture_settings> codings(4);
    codings[1].optimize = true;
    codings[1].restart_interval = 3;
    codings[2].progressive = true;
    codings[3].progressive = true;
    codings[3].restart_interval = 1;
    for (size_t i = 0; i < codings.size(); ++i) {
        unsigned seed = unsigned(i) + 7;
        std::vector<uint8_t> jpeg =
            make_jpeg_with_coefficients(base, codings[i], [&](int, int, int, JCOEF* block) { randomise(seed, block); });
        ASSERT_FALSE(jpeg.empty()) << "coding " << i;
        check_file(jpeg, "random coefficients, coding " + std::to_string(i));
    }
}

// Each thread packs and proves with its own storage: two threads packing
// different files at once make the containers one thread makes.
TEST(packer_threads, two_threads_pack_different_files_at_once) {
    fixture_settings first;
    first.width = 320;
    first.height = 240;
    fixture_settings second = first;
    second.progressive = true;
    second.seed = 9;
    std::vector<std::vector<uint8_t>> files = {make_jpeg(first), make_jpeg(second)};
    std::vector<std::vector<uint8_t>> expected = {pack_proven(files[0]), pack_proven(files[1])};
    ASSERT_FALSE(expected[0].empty());
    ASSERT_FALSE(expected[1].empty());
    EXPECT_TRUE(every_round_right_on_two_threads(20, [&](int which) { return pack_proven(files[which]) == expected[which]; }));
}

}  // namespace
