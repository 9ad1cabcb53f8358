// Files for the library's tests: the samples and JPEG files made with
// libjpeg-turbo, read or made once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct named_file {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every JPEG file of samples/, then `made` more made by libjpeg-turbo
// (progressive, greyscale, restart intervals, 4:4:4, odd sizes).
std::vector<named_file> test_jpeg_files(size_t made);

std::vector<uint8_t> read_file(const std::string& path);
