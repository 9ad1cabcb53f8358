// Runs qex (and unqex) from the build folder as a user would, in a fresh
// folder holding a few JPEG files made by libjpeg-turbo: a.jpg (baseline),
// b.jpeg (progressive), short.jpg (a.jpg cut in half) and bad.jpg (short.jpg
// without its start-of-image marker: no JPEG file).
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

class command_test : public ::testing::Test {
protected:
    using bytes = std::vector<uint8_t>;

    void SetUp() override;
    void TearDown() override;

    // Runs a shell script in the test's folder with $QEX and $UNQEX set;
    // keeps its standard output and error in `out` and `err` and returns its
    // exit status (-1 when it did not exit).
    int run(const std::string& script);

    void put(const std::string& name, const bytes& data);
    bytes get(const std::string& name);
    std::string text(const std::string& name);
    bool exists(const std::string& name);
    struct stat status_of(const std::string& name);
    // The names of the files below a folder of the test's, sorted.
    std::vector<std::string> files_below(const std::string& folder);
    // True when the test runs as root and may mount and drop privileges.
    static bool privileged();

    std::string directory;
    std::string out;
    std::string err;
    bytes jpeg_a;
    bytes jpeg_b;
    bytes truncated;
    bytes not_jpeg;
};

bool contains(const std::string& text, const std::string& part);

// The compact file qex pack writes for a JPEG file by default.
std::vector<uint8_t> compact_proven(const std::vector<uint8_t>& jpeg);
