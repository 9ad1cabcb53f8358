// Checks shared by the packer tests: a container's coefficients against
// libjpeg's, and the corpus location.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"

// Adds a failure (with `name`) for every coefficient of the container that
// differs from libjpeg's; blocks of the container's padded grid that libjpeg
// has no entry for must be 0.
void expect_coefficients_equal(const std::vector<uint8_t>& container, const std::vector<libjpeg_component>& lib,
                               const std::string& name);

// The JPEG files of the shared corpus, sorted; empty when it is absent.
std::vector<std::string> corpus_files();

// Packs with the proof; the container, or empty with the reason in `why`.
std::vector<uint8_t> pack_proven(const std::vector<uint8_t>& jpeg, std::string* why = nullptr, int* problem = nullptr);
