// Byte-exact rebuild of real JPEG files: every generated fixture and every
// file of the shared corpus is packed by the packer (with its proof), all
// containers go through the real unqex filter in one batch stream, and every
// output segment must equal its source file byte for byte. A plain
// container (one that records nothing beyond the version-24 layout) must
// also equal the one the test-only maker makes from libjpeg's coefficients
// (but for a hierarchical file, which libjpeg does not read).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "batch_stream.h"
#include "container/container_view.h"
#include "converter/convert.h"
#include "jpeg_to_container.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"

namespace {

namespace fs = std::filesystem;

const std::string fixture_folder = QEX_BINARY_DIR "/roundtrip_fixtures";
const std::string corpus_folder = QEX_SOURCE_DIR "/../shared/corpus";
// The runs with the plain and AVX2 builds of the loops (QEX_ENCODER_PATH set)
// work in folders of their own, so that every run may go at once.
const std::string work_folder =
    std::string(QEX_BINARY_DIR "/roundtrip_work") +
    (std::getenv("QEX_ENCODER_PATH") ? std::string("_") + std::getenv("QEX_ENCODER_PATH") + "_encoder" : "");
const std::string unqex_path = QEX_BINARY_DIR "/unqex";

struct source_file {
    std::string path;
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> container;
};

// The JPEG files of a folder, sorted by name; none when it does not exist.
std::vector<std::string> jpeg_files_in(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".jpg" || extension == ".jpeg") paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool write_whole_file(const std::string& path, const std::vector<uint8_t>& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    return static_cast<bool>(file);
}

// Runs unqex as a filter on standard input and output; returns its exit code
// (-1 when it did not exit normally).
int run_unqex(const std::string& input_path, const std::string& output_path) {
    std::string command = "timeout 600 '" + unqex_path + "' x - - y < '" + input_path + "' > '" + output_path + "'";
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Where a rebuilt file first differs from its source.
std::string describe_mismatch(const source_file& source, const std::vector<uint8_t>& rebuilt) {
    const std::vector<uint8_t>& original = source.bytes;
    size_t common = std::min(original.size(), rebuilt.size());
    size_t first = 0;
    while (first < common && original[first] == rebuilt[first]) first++;
    char text[200];
    std::snprintf(text, sizeof text, "%zu bytes rebuilt for %zu; first difference at offset %zu", rebuilt.size(),
                  original.size(), first);
    return source.name + ": " + text;
}

// What the container records, for the summary line: "plain" or the facts.
std::string recorded_kind(const std::vector<uint8_t>& container) {
    container_view view;
    pack_report report;
    if (!read_container_view(container.data(), container.size(), view, report)) return "unreadable";
    if (view.whole_file) return "whole file";
    std::string kinds;
    auto add = [&kinds](bool present, const char* kind) {
        if (!present) return;
        if (!kinds.empty()) kinds += '+';
        kinds += kind;
    };
    add(view.facts.eob_rule != 0, "rule");
    add(!view.facts.gaps.empty(), "gaps");
    add(!view.facts.raw_scans.empty(), "raw scans");
    add(view.facts.has_cut, "cut");
    return kinds.empty() ? "plain" : kinds;
}

// The padding bit of a plain container, for the maker.
uint8_t padding_of(const std::vector<uint8_t>& container) {
    container_view view;
    pack_report report;
    read_container_view(container.data(), container.size(), view, report);
    return uint8_t(view.padding_bit);
}

TEST(roundtrip, every_jpeg_is_rebuilt_byte_for_byte) {
    std::ifstream complete(fixture_folder + "/complete");
    ASSERT_TRUE(complete) << "no fixtures in " << fixture_folder
                          << ": run the test through ctest (roundtrip_make_fixtures makes them)";
    size_t fixture_count = 0;
    complete >> fixture_count;
    std::vector<std::string> paths = jpeg_files_in(fixture_folder);
    ASSERT_EQ(paths.size(), fixture_count) << "the fixture folder is incomplete";
    std::vector<std::string> corpus = jpeg_files_in(corpus_folder);
    if (corpus.empty()) std::printf("corpus folder %s absent or empty: fixtures only\n", corpus_folder.c_str());
    paths.insert(paths.end(), corpus.begin(), corpus.end());

    std::vector<source_file> sources;
    std::map<std::string, size_t> kinds;
    for (const std::string& path : paths) {
        source_file source{};
        source.path = path;
        source.name = fs::path(path).filename().string();
        ASSERT_TRUE(read_whole_file(path, source.bytes)) << path;
        size_t size = 0;
        pack_report report;
        ASSERT_TRUE(pack_and_prove(test_conversion(), test_packing_storage(), source.bytes.data(), source.bytes.size(), size,
                                   report))
            << source.name << ": " << report.message;
        source.container.assign(test_packing_storage().data, test_packing_storage().data + size);
        std::string kind = recorded_kind(source.container);
        ++kinds[kind];
        if (kind == "plain") {
            // libjpeg reads every plain file but a hierarchical one.
            container_result made = jpeg_to_container(source.bytes, container_options{padding_of(source.container)});
            bool hierarchical = made.message.find("marker type 0xde") != std::string::npos;
            EXPECT_TRUE((made.ok && made.decoded && made.container == source.container) || hierarchical)
                << source.name << ": the maker's container differs (" << made.message << ")";
        }
        sources.push_back(std::move(source));
    }

    std::vector<byte_string> containers;
    for (source_file& source : sources) containers.push_back(std::move(source.container));
    std::error_code error;
    fs::create_directories(work_folder, error);
    const std::string input_path = work_folder + "/containers.batch";
    const std::string output_path = work_folder + "/jpegs.batch";
    ASSERT_TRUE(write_whole_file(input_path, build_batch_stream(containers)));
    containers.clear();
    ASSERT_EQ(run_unqex(input_path, output_path), 0) << "unqex did not end normally";
    std::vector<uint8_t> output;
    ASSERT_TRUE(read_whole_file(output_path, output));
    std::vector<byte_string> rebuilt = split_batch_stream(output);
    ASSERT_EQ(rebuilt.size(), sources.size()) << "one output segment per container";

    size_t exact = 0;
    for (size_t i = 0; i < sources.size(); i++) {
        if (rebuilt[i] == sources[i].bytes) {
            exact++;
        } else {
            ADD_FAILURE() << describe_mismatch(sources[i], rebuilt[i]);
        }
    }
    std::string summary;
    for (const auto& [kind, count] : kinds) summary += "; " + std::to_string(count) + " " + kind;
    std::printf("%zu files: %zu rebuilt exactly%s\n", paths.size(), exact, summary.c_str());
}

}  // namespace
