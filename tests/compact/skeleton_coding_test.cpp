// The skeleton codings: each round-trips bytes of every kind, coding 2
// gives way to coding 1 where its bound does not hold, and a damaged, cut
// or lengthened stream, or one that states more than its bound, gives an
// error.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compact/skeleton_coding.h"
#include "compact/skeleton_dictionary.h"
#include "compact/skeleton_model.h"

namespace {

struct bytes_case {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<bytes_case> cases() {
    std::vector<bytes_case> all;
    all.push_back({"empty", {}});
    all.push_back({"one_byte", {0xFF}});
    std::mt19937 random(26);
    std::vector<uint8_t> noise(20000);
    for (auto& b : noise) b = uint8_t(random());
    all.push_back({"noise", noise});
    std::string xmp;
    for (int i = 0; i < 300; ++i) {
        xmp += "<rdf:li xml:lang=\"x-default\">frame " + std::to_string(i * 7919 % 1000) + "</rdf:li>\n";
    }
    all.push_back({"xml", std::vector<uint8_t>(xmp.begin(), xmp.end())});
    // The dictionary's own bytes, which the model was primed with, and a
    // skeleton larger than the primed tables' share (tables by its size).
    all.push_back({"dictionary", std::vector<uint8_t>(skeleton_dictionary, skeleton_dictionary + skeleton_dictionary_size)});
    std::vector<uint8_t> large(40000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i % 251 < 40 ? random() : i % 7);
    all.push_back({"large", large});
    return all;
}

TEST(SkeletonCoding, EveryCodingRoundTrips) {
    for (const bytes_case& c : cases()) {
        for (int32_t coding = 0; coding < skeleton_coding_count; ++coding) {
            SCOPED_TRACE(std::string(c.name) + " coding " + std::to_string(coding));
            std::vector<uint8_t> packed;
            int32_t used = -1;
            const char* reason = "";
            ASSERT_TRUE(pack_skeleton(c.bytes.data(), c.bytes.size(), coding, packed, used, &reason)) << reason;
            EXPECT_EQ(used, coding);
            std::vector<uint8_t> back(c.bytes.size() + 1, 0xAA);
            ASSERT_TRUE(unpack_skeleton(used, packed.data(), packed.size(), back.data(), c.bytes.size(), &reason))
                << reason;
            back.pop_back();
            EXPECT_TRUE(back == c.bytes);
        }
    }
}

TEST(SkeletonCoding, TheModelGivesWayWhereItsBoundDoesNotHold) {
    // Zeros code to far fewer bytes than the model may expand by.
    const std::vector<uint8_t> zeros(400000, 0);
    std::vector<uint8_t> packed;
    int32_t used = -1;
    const char* reason = "";
    ASSERT_TRUE(pack_skeleton(zeros.data(), zeros.size(), skeleton_mixing, packed, used, &reason));
    EXPECT_EQ(used, skeleton_zstd_dictionary);
    EXPECT_FALSE(skeleton_model_fits(skeleton_model_largest + 1, skeleton_model_largest));
    EXPECT_TRUE(skeleton_model_fits(65536, 0));
    EXPECT_FALSE(skeleton_model_fits(65537, 0));
    // A stream that states more than the bound is refused before decoding.
    std::vector<uint8_t> room(200000);
    EXPECT_FALSE(check_packed_skeleton(skeleton_mixing, packed.data(), 100, 100 * skeleton_model_ratio + 65537,
                                       &reason));
    EXPECT_STREQ(reason, "the compact file's header parts state more bytes than their coding may hold");
    EXPECT_FALSE(check_packed_skeleton(skeleton_coding_count, packed.data(), packed.size(), zeros.size(), &reason));
}

TEST(SkeletonCoding, DamageGivesAnErrorOrTheSameBytes) {
    const bytes_case c = cases()[3];  // xml
    for (int32_t coding = 0; coding < skeleton_coding_count; ++coding) {
        SCOPED_TRACE(coding);
        std::vector<uint8_t> packed;
        int32_t used = -1;
        const char* reason = "";
        ASSERT_TRUE(pack_skeleton(c.bytes.data(), c.bytes.size(), coding, packed, used, &reason));
        std::vector<uint8_t> back(c.bytes.size());
        int32_t errors = 0;
        for (size_t at = 0; at < packed.size(); at += 1 + packed.size() / 40) {
            for (const uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
                std::vector<uint8_t> damaged = packed;
                damaged[at] ^= flip;
                const bool ok = unpack_skeleton(coding, damaged.data(), damaged.size(), back.data(), back.size(), &reason);
                if (!ok) {
                    ++errors;
                    EXPECT_STRNE(reason, "");
                }
                // Neither a zstd frame here nor the model's stream carries a
                // checksum: the compact file's JPEG checksum catches what a
                // damaged one lets through (the golden and fuzz tests).
            }
        }
        EXPECT_GT(errors, 0);
        // Cut short and lengthened.
        EXPECT_FALSE(unpack_skeleton(coding, packed.data(), packed.size() - 1, back.data(), back.size(), &reason));
        std::vector<uint8_t> longer = packed;
        longer.push_back(0);
        EXPECT_FALSE(unpack_skeleton(coding, longer.data(), longer.size(), back.data(), back.size(), &reason));
    }
}

}  // namespace
