// The rebuild of one image on several threads gives the bytes and the
// messages of the rebuild on one, with the least split size forced down so
// that even small images are cut: real files from libjpeg-turbo and the
// corpus (cuts inside MCU rows, parts of one MCU, restart intervals, every
// sampling, progressive files), damaged containers, and the drained output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "base/helper_pool.h"
#include "image/image_state.h"
#include "jpeg_fixtures.h"
#include "jpeg_to_container.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"

namespace {

using bytes = std::vector<uint8_t>;

struct rebuilt {
    bytes jpeg;
    status_code code;
    std::string message;
    bool operator==(const rebuilt&) const = default;
};

void PrintTo(const rebuilt& r, std::ostream* os) {
    size_t sum = 0;
    for (uint8_t b : r.jpeg) sum = sum * 31 + b;
    *os << r.jpeg.size() << " bytes (hash " << sum << "), " << status_name(r.code) << ", \"" << r.message << "\"";
}

// The test context's settings for a rebuild on `threads` threads that
// splits every piece of work it can; with `refused`, every piece the helpers
// code is coded again in line. Back to one thread (the test context's
// setting) afterwards.
void split_everything(int32_t threads, bool refused = false) {
    conversion_context& context = test_conversion();
    set_conversion_threads(context, threads);
    context.writer.encoder.least_split_blocks = threads > 1 ? 1 : 0;
    context.writer.encoder.helper_work_refused = refused;
}

rebuilt rebuild(const bytes& container, int32_t threads, bool refused = false) {
    split_everything(threads, refused);
    conversion_result result = convert_container_from(test_conversion(), container.data(), container.size());
    rebuilt out{bytes(result.jpeg, result.jpeg + (result.jpeg ? result.jpeg_size : 0)), result.verdict.code,
                result.verdict.message};
    split_everything(1);
    return out;
}

bytes rebuild_drained(const bytes& container, int32_t threads) {
    split_everything(threads);
    bytes out;
    jpeg_drain drain{[](void* context, const uint8_t* data, size_t count) {
                         static_cast<bytes*>(context)->insert(static_cast<bytes*>(context)->end(), data, data + count);
                     },
                     &out};
    conversion_result result = convert_container_to(test_conversion(), container.data(), container.size(), drain);
    split_everything(1);
    if (failed(result.verdict)) out.clear();
    return out;
}

bytes container_of(const bytes& jpeg) {
    size_t size = 0;
    pack_report report;
    if (!pack_and_prove(test_conversion(), test_packing_storage(), jpeg.data(), jpeg.size(), size, report)) {
        return {};
    }
    return bytes(test_packing_storage().data, test_packing_storage().data + size);
}

constexpr int32_t thread_counts[] = {2, 3, 7};

struct fixture_case {
    const char* name;
    fixture_settings settings;
};

void PrintTo(const fixture_case& c, std::ostream* os) { *os << c.name; }

fixture_settings optimized(fixture_settings s) {
    s.optimize = true;
    s.quality = 95;
    return s;
}

// Gives each component a scan of its own. In such a scan an MCU is a single block, whatever the
// sampling. The zeroed struct leaves the band start and both approximation fields at 0, so with Se
// = 63 each scan carries all coefficients.
fixture_settings one_component_scans() {
    fixture_settings s = fixture_of(75, 41, 3, 2, 2, false, 0);
    for (int c = 0; c < 3; ++c) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        scan.Se = 63;
        s.scans.push_back(scan);
    }
    return s;
}

class parallel_rebuild : public testing::TestWithParam<fixture_case> {};

TEST_P(parallel_rebuild, gives_the_bytes_of_one_thread) {
    bytes jpeg = make_jpeg(GetParam().settings);
    bytes container = container_of(jpeg);
    ASSERT_FALSE(container.empty());
    rebuilt one = rebuild(container, 1);
    // The one-thread result must equal the source file before it can serve as the reference for
    // the others.
    ASSERT_EQ(one.jpeg, jpeg) << one.message;
    for (int32_t threads : thread_counts) {
        EXPECT_EQ(rebuild(container, threads), one) << threads << " threads";
        EXPECT_EQ(rebuild_drained(container, threads), jpeg) << threads << " threads, drained";
        // Here the work of the helpers is refused, so the path that codes a piece again in line
        // must give the same bytes too.
        EXPECT_EQ(rebuild(container, threads, true), one) << threads << " threads, coded again in line";
    }
}

// 203 x 117 at 4:2:0 has 13 MCUs per row, so restart interval 5 falls inside rows. 48 x 16 has
// just three MCUs, fewer than the seven threads of the last run. The closing lambda makes the case
// name part of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    files, parallel_rebuild,
    testing::Values(fixture_case{"baseline_420_odd_size", fixture_of(203, 117, 3, 2, 2, false, 0)},
                    fixture_case{"baseline_420_restart_1", fixture_of(203, 117, 3, 2, 2, false, 1)},
                    fixture_case{"baseline_420_restart_5", fixture_of(203, 117, 3, 2, 2, false, 5)},
                    fixture_case{"baseline_422", fixture_of(161, 90, 3, 2, 1, false, 0)},
                    fixture_case{"baseline_444_optimized", optimized(fixture_of(130, 66, 3, 1, 1, false, 0))},
                    fixture_case{"baseline_444_restart_7", fixture_of(130, 66, 3, 1, 1, false, 7)},
                    fixture_case{"grey", fixture_of(97, 83, 1, 1, 1, false, 0)},
                    fixture_case{"grey_restart_2", fixture_of(97, 83, 1, 1, 1, false, 2)},
                    fixture_case{"three_mcus", fixture_of(48, 16, 3, 2, 2, false, 0)},
                    fixture_case{"one_component_scans", one_component_scans()},
                    fixture_case{"progressive_420", fixture_of(203, 117, 3, 2, 2, true, 0)},
                    fixture_case{"progressive_restart_3", fixture_of(203, 117, 3, 2, 2, true, 3)},
                    fixture_case{"progressive_grey", fixture_of(97, 83, 1, 1, 1, true, 0)}),
    [](const testing::TestParamInfo<fixture_case>& info) { return std::string(info.param.name); });

// Damaged containers: cut off at several places, or with coefficients that
// the file's tables cannot code. The output and the message are those of
// one thread.
TEST(parallel_rebuild_damaged, gives_the_output_and_message_of_one_thread) {
    std::vector<bytes> damaged;
    for (auto [progressive, restart_interval] : {std::pair{false, 0}, {false, 2}, {true, 0}}) {
        bytes container = container_of(make_jpeg(fixture_of(203, 117, 3, 2, 2, progressive, restart_interval)));
        ASSERT_FALSE(container.empty());
        for (size_t keep : {container.size() / 3, container.size() / 2, container.size() - 40}) {
            damaged.emplace_back(container.begin(), container.begin() + ptrdiff_t(keep));
        }
        for (size_t at : {container.size() / 2, container.size() * 3 / 4}) {
            bytes changed = container;
            for (size_t i = at; i < at + 64 && i < changed.size(); ++i) changed[i] = 0x7F;
            damaged.push_back(changed);
        }
    }
    for (const bytes& input : damaged) {
        rebuilt one = rebuild(input, 1);
        EXPECT_NE(one.code, status_ok) << "the damage must show";
        for (int32_t threads : thread_counts) EXPECT_EQ(rebuild(input, threads), one) << threads << " threads";
    }
}

// The files of the corpus (some with restart intervals), each rebuilt on
// three threads.
TEST(parallel_rebuild_corpus, gives_the_bytes_of_one_thread) {
    std::vector<std::string> paths;
    std::error_code error;
    // The error_code overloads do not throw, so a missing directory ends the loop at once and the
    // test is skipped below.
    for (std::filesystem::directory_iterator it(QEX_SOURCE_DIR "/../shared/corpus", error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".jpg" || it->path().extension() == ".jpeg") paths.push_back(it->path());
    }
    if (paths.empty()) GTEST_SKIP() << "no corpus";
    // Directory order is unspecified; sorting gives the same sequence on each run.
    std::sort(paths.begin(), paths.end());
    size_t rebuilt_files = 0;
    for (const std::string& path : paths) {
        bytes jpeg;
        ASSERT_TRUE(read_whole_file(path, jpeg));
        bytes container = container_of(jpeg);
        // Files the packer refuses are passed over here, and the count at the end limits how many
        // may be.
        if (container.empty()) continue;
        rebuilt one = rebuild(container, 1);
        EXPECT_EQ(rebuild(container, 3), one) << path;
        ++rebuilt_files;
    }
    // More than half must have been rebuilt, for instance 6 of 10, or a packer that refused nearly
    // everything would let the test pass.
    EXPECT_GT(rebuilt_files, paths.size() / 2);
}

}  // namespace
