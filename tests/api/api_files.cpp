/*
 * Gives the tests their input: files read whole, and a list that starts with the sample JPEG files
 * in sorted order and goes on with files encoded in memory, their settings worked out from the
 * index alone so that runs repeat.
 */
#include "api_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "jpeg_fixtures.h"

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<named_file> test_jpeg_files(size_t made) {
    std::vector<named_file> files;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(QEX_SOURCE_DIR "/samples")) {
        if (entry.path().extension() == ".jpg") paths.push_back(entry.path().string());
    }
    // Directory iteration has no fixed order, and tests take entries by position.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) files.push_back(named_file{path, read_file(path)});
    for (size_t i = 0; i < made; ++i) {
        const int kinds = 4;
        const int kind = int(i % kinds);
        fixture_settings settings = fixture_of(64 + 24 * int(i) + 3, 40 + 16 * int(i) + 5, kind == 1 ? 1 : 3,
                                               kind == 2 ? 1 : 2, kind == 3 ? 1 : 2, kind == 0 || kind == 3,
                                               kind == 2 ? 3 : 0);
        settings.seed = unsigned(i + 7);
        // The quality cycles from 60 to 95: i = 7 gives 95, i = 8 gives 60 again.
        settings.quality = 60 + int(i) * 5 % 40;
        files.push_back(named_file{"made-" + std::to_string(i), make_jpeg(settings)});
    }
    return files;
}
