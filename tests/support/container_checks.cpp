#include "container_checks.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "converter/convert.h"
#include "container/container_view.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"

void expect_coefficients_equal(const std::vector<uint8_t>& container, const std::vector<libjpeg_component>& lib,
                               const std::string& name) {
    container_view view;
    pack_report report;
    ASSERT_TRUE(read_container_view(container.data(), container.size(), view, report)) << name << ": "
                                                                                      << report.message;
    ASSERT_EQ(size_t(view.frame.component_count), lib.size()) << name;
    for (int32_t c = 0; c < view.frame.component_count; ++c) {
        const jpeg_component& component = view.frame.components[c];
        const libjpeg_component& theirs = lib[size_t(c)];
        int differences = 0;
        for (int32_t row = 0; row < component.block_rows; ++row) {
            for (int32_t column = 0; column < component.blocks_per_row; ++column) {
                // Blocks are numbered row by row over the container's own grid, which may be wider
                // than libjpeg's, so the two sides need separate indexes.
                int64_t b = int64_t(row) * component.blocks_per_row + column;
                // Blocks outside libjpeg's grid must be all zero: with 6 block rows here and 5
                // there, row 5 is compared with 0.
                bool in_libjpeg = row < theirs.rows && column < theirs.columns;
                for (int32_t k = 0; k < 64; ++k) {
                    int16_t expected =
                        in_libjpeg ? theirs.values[(size_t(row) * size_t(theirs.columns) + size_t(column)) * 64 +
                                                   size_t(k)]
                                   : 0;
                    int16_t found = container_coefficient(view, c, k, b);
                    // The count rises only on a mismatch; the first three are printed, the rest
                    // only counted.
                    if (found != expected && ++differences <= 3) {
                        ADD_FAILURE() << name << ": component " << c << " block row " << row << " column " << column
                                      << " zigzag " << k << ": container " << found << ", libjpeg " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(differences, 0) << name << ": component " << c;
        // The loops cover the container's grid alone, so a larger libjpeg grid would otherwise
        // leave blocks uncompared.
        EXPECT_LE(theirs.rows, component.block_rows) << name;
        EXPECT_LE(theirs.columns, component.blocks_per_row) << name;
    }
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    // With the error code, an absent folder gives an empty list instead of an exception.
    std::error_code error;
    std::filesystem::directory_iterator it(QEX_SOURCE_DIR "/../shared/corpus", error), end;
    for (; !error && it != end; it.increment(error)) {
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".jpg" || extension == ".jpeg") files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> pack_proven(const std::vector<uint8_t>& jpeg, std::string* why, int* problem) {
    size_t size = 0;
    pack_report report;
    container_storage& storage = test_packing_storage();
    if (!pack_and_prove(test_conversion(), storage, jpeg.data(), jpeg.size(), size, report)) {
        if (why) *why = report.message;
        if (problem) *problem = report.problem;
        return {};
    }
    if (problem) *problem = problem_none;
    return std::vector<uint8_t>(storage.data, storage.data + size);
}
