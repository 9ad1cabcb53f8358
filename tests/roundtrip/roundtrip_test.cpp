// Byte-exact rebuild of real JPEG files: every generated fixture and every
// file of the shared corpus that libjpeg can read is turned into a container,
// all containers go through the real unqex filter in one batch stream, and
// every output segment must equal its source file byte for byte. Files with a
// known reason why that cannot be (known_cases.cpp) must still give exactly
// one output segment.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch_stream.h"
#include "jpeg_to_container.h"
#include "known_cases.h"

namespace {

namespace fs = std::filesystem;

const std::string fixture_folder = QEX_BINARY_DIR "/roundtrip_fixtures";
const std::string corpus_folder = QEX_SOURCE_DIR "/../shared/corpus";
const std::string work_folder = QEX_BINARY_DIR "/roundtrip_work";
const std::string unqex_path = QEX_BINARY_DIR "/unqex";

struct source_file {
    std::string path;
    std::string name;
    std::vector<uint8_t> bytes;
    const file_expectation* expectation;
    container_result made;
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

std::string join(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : "; ") + text;
    return out;
}

// Where and how a rebuilt file first differs from its source.
std::string describe_mismatch(const source_file& source, const std::vector<uint8_t>& rebuilt) {
    const std::vector<uint8_t>& original = source.bytes;
    size_t common = std::min(original.size(), rebuilt.size());
    size_t first = 0;
    while (first < common && original[first] == rebuilt[first]) first++;
    char text[200];
    std::snprintf(text, sizeof text, "%zu bytes rebuilt for %zu; first difference at offset %zu", rebuilt.size(),
                  original.size(), first);
    std::string out = source.name + ": " + text;
    if (first < common) {
        std::snprintf(text, sizeof text, " (source %02X, rebuilt %02X)", original[first], rebuilt[first]);
        out += text;
    }
    out += ", in the " + describe_offset(source.made.layout, first);
    if (!source.made.layout.problems.empty()) out += "; file structure: " + join(source.made.layout.problems);
    if (!source.made.decoder_warnings.empty()) out += "; libjpeg warnings: " + join(source.made.decoder_warnings);
    return out;
}

TEST(roundtrip, every_readable_jpeg_is_rebuilt_byte_for_byte) {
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
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        source_file source{};
        source.path = path;
        source.name = fs::path(path).filename().string();
        names.push_back(source.name);
        ASSERT_TRUE(read_whole_file(path, source.bytes)) << path;
        source.expectation = find_expectation(source.name);
        container_options options = default_container_options;
        if (source.expectation) options.padding_bit = source.expectation->padding_bit;
        source.made = jpeg_to_container(source.bytes, options);
        if (!source.made.ok || !source.made.decoded) {
            // Only a known case may be unreadable. A container of its header
            // with zero coefficients still goes through unqex, if there is one.
            EXPECT_TRUE(source.expectation && source.expectation->reason)
                << source.name << ": not readable (" << source.made.message << ") and not a known case";
            if (!source.made.ok) continue;
        }
        sources.push_back(std::move(source));
    }
    for (const file_expectation* entry = expectations_begin(); entry != expectations_end(); entry++) {
        bool from_corpus = std::string(entry->file).find("__") != std::string::npos;
        if (from_corpus && corpus.empty()) continue;
        EXPECT_NE(std::find(names.begin(), names.end(), entry->file), names.end())
            << "the known-case table names " << entry->file << ", which is not there";
    }

    std::vector<byte_string> containers;
    for (source_file& source : sources) containers.push_back(std::move(source.made.container));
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
    size_t known = 0;
    size_t unreadable = 0;
    for (const source_file& source : sources) unreadable += source.made.decoded ? 0 : 1;
    for (size_t i = 0; i < sources.size(); i++) {
        const source_file& source = sources[i];
        bool same = rebuilt[i] == source.bytes;
        if (source.expectation && source.expectation->reason) {
            known++;
            EXPECT_FALSE(same) << source.name << " is listed as a known case (" << source.expectation->reason
                               << ") but is rebuilt exactly: take it off the list";
            continue;
        }
        if (same) {
            exact++;
        } else {
            ADD_FAILURE() << describe_mismatch(source, rebuilt[i]);
        }
    }
    std::printf("%zu files: %zu rebuilt exactly; %zu known cases through unqex (%zu of them with zero coefficients, "
                "unreadable by libjpeg); %zu without a container\n",
                paths.size(), exact, known, unreadable, paths.size() - sources.size());
}

}  // namespace
