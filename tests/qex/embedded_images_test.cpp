// qex with JPEG files that hold embedded images (the golden files' JPEG
// files in fuzz/seeds/embedded_fuzz: an EXIF thumbnail kept twice, a
// multi-picture pair, an image after the end): pack writes compact files of
// format version 3 that unpack, verify, unqex and a batch stream give back
// byte for byte; info and list tell what was found.
#include "command_fixture.h"

#include <fstream>
#include <iterator>

#include "compact/compact_file.h"

namespace {

std::vector<uint8_t> seed(const std::string& name) {
    std::ifstream in(std::string(QEX_SOURCE_DIR) + "/fuzz/seeds/embedded_fuzz/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(command_test, files_with_embedded_images_pack_into_version_3_and_come_back) {
    const std::vector<std::string> names = {"twice.jpg", "pair.jpg", "appended.jpg"};
    for (const std::string& name : names) put(name, seed(name));
    ASSERT_EQ(run("$QEX pack -q twice.jpg pair.jpg appended.jpg"), 0) << err;
    for (const std::string& name : names) {
        const bytes packed = get(name + ".qex");
        ASSERT_GT(packed.size(), 4u);
        EXPECT_EQ(packed[4], compact_embedding_version) << name;
        EXPECT_LT(packed.size(), get(name).size());
    }
    ASSERT_EQ(run("mkdir back && $QEX unpack -q -o back/ *.qex && cmp twice.jpg back/twice.jpg && "
                  "cmp pair.jpg back/pair.jpg && cmp appended.jpg back/appended.jpg"),
              0)
        << err;
    EXPECT_EQ(run("$QEX verify -v *.qex"), 0) << err;
    EXPECT_TRUE(contains(out + err, "every part's and the whole file's length and checksum match")) << out << err;
    ASSERT_EQ(run("$QEX info twice.jpg.qex"), 0) << err;
    EXPECT_TRUE(contains(out, "form: compact file (format version 3, with 2 embedded images")) << out;
    EXPECT_TRUE(contains(out, "embedded: Photoshop thumbnail at byte ")) << out;
    EXPECT_TRUE(contains(out, "embedded: EXIF thumbnail at byte ")) << out;
    EXPECT_TRUE(contains(out, "the same bytes as an image before it")) << out;
    EXPECT_TRUE(contains(out, "converts: yes, to a " + std::to_string(get("twice.jpg").size()) + "-byte JPEG file"))
        << out;
    ASSERT_EQ(run("$QEX info pair.jpg"), 0) << err;
    EXPECT_TRUE(contains(out, "embedded: multi-picture image at byte ")) << out;
    ASSERT_EQ(run("$QEX info --json appended.jpg.qex"), 0) << err;
    EXPECT_TRUE(contains(out, "\"embedded\":[{\"kind\":\"image after the end\"")) << out;
    ASSERT_EQ(run("$QEX list *.qex"), 0) << err;
    EXPECT_TRUE(contains(out, "compact 3 L5 +2")) << out;
    EXPECT_TRUE(contains(out, "compact 3 L5 +1")) << out;
    // unqex, file by file and as one batch stream of packed files.
    ASSERT_EQ(run("$UNQEX x twice.jpg.qex twice.out x && head -c $(stat -c %s twice.jpg) twice.out | cmp - twice.jpg"),
              0)
        << err;
    ASSERT_EQ(run("$QEX pack -q --batch all.qexb twice.jpg pair.jpg appended.jpg && "
                  "$QEX unpack -q --batch all.qexb -o batch/ && cmp batch/000001.jpg twice.jpg && "
                  "cmp batch/000002.jpg pair.jpg && cmp batch/000003.jpg appended.jpg"),
              0)
        << err;
}
