/*
 * Gives a command test its own temporary directory holding four JPEG inputs, and runs shell
 * scripts inside it. SetUp must have filled `directory` before the other members work, since they
 * resolve names against it. A run leaves its output in `out` and `err`, and the file helpers then
 * inspect what the commands left behind. The last helper stands apart from the directory and turns
 * a JPEG into a compact file by way of its container.
 */
#include "command_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "compact/compact_file.h"
#include "container_checks.h"
#include "jpeg_fixtures.h"
#include "jpeg_to_container.h"
#include "test_context.h"
#include "support/status_checks.h"

namespace fs = std::filesystem;

void command_test::SetUp() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/qex-command-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    fixture_settings colour;
    colour.width = 40;
    colour.height = 24;
    jpeg_a = make_jpeg(colour);
    fixture_settings progressive;
    progressive.width = 33;
    progressive.height = 21;
    progressive.progressive = true;
    progressive.seed = 5;
    jpeg_b = make_jpeg(progressive);
    // Cut short halfway through its scan data, it packs with a cut; without
    // its start-of-image marker it is no JPEG file.
    truncated = jpeg_a;
    size_t scan_data = 0;
    for (const marker_place& place : find_markers(jpeg_a)) {
        if (place.marker == 0xDA && scan_data == 0) {
            // Steps over the two marker bytes and the big-endian segment length, which counts its
            // own two bytes: a length of 00 0C puts the scan data 14 bytes after the marker.
            scan_data = place.offset + 2 + jpeg_a[place.offset + 2] * 256 + jpeg_a[place.offset + 3];
        }
    }
    // Of 400 bytes after the scan header, 300 stay.
    truncated.resize(scan_data + (jpeg_a.size() - scan_data) * 3 / 4);
    not_jpeg.assign(truncated.begin() + 2, truncated.end());
    put("a.jpg", jpeg_a);
    put("b.jpeg", jpeg_b);
    put("short.jpg", truncated);
    put("bad.jpg", not_jpeg);
}

void command_test::TearDown() {
    // A test may have taken permissions away, which would make remove_all throw. The capital X
    // gives search permission to directories without making plain files executable.
    std::system(("chmod -R u+rwx '" + directory + "' 2>/dev/null").c_str());
    fs::remove_all(directory);
}

int command_test::run(const std::string& script) {
    {
        // The inner scope closes the stream, so the script is fully written before sh reads it.
        std::ofstream file(directory + "/.script.sh");
        file << "export QEX='" QEX_BINARY_DIR "/qex' UNQEX='" QEX_BINARY_DIR "/unqex'\n" << script << "\n";
    }
    // Empty standard input keeps a command that reads it from waiting on a terminal.
    std::string line = "cd '" + directory + "' && sh .script.sh > .stdout.txt 2> .stderr.txt < /dev/null";
    int status = std::system(line.c_str());
    out = text(".stdout.txt");
    err = text(".stderr.txt");
    // -1 means the shell itself did not exit normally. A command killed by a signal inside the
    // script shows up as the shell's own status, above 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void command_test::put(const std::string& name, const bytes& data) {
    fs::create_directories(fs::path(directory + "/" + name).parent_path());
    std::ofstream file(directory + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

command_test::bytes command_test::get(const std::string& name) {
    bytes data;
    read_whole_file(directory + "/" + name, data);
    return data;
}

std::string command_test::text(const std::string& name) {
    bytes data = get(name);
    return std::string(data.begin(), data.end());
}

bool command_test::exists(const std::string& name) { return fs::exists(directory + "/" + name); }

struct stat command_test::status_of(const std::string& name) {
    // Zeroed so that a failed stat yields st_mode 0 instead of garbage.
    struct stat info = {};
    ::stat((directory + "/" + name).c_str(), &info);
    return info;
}

std::vector<std::string> command_test::files_below(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code code;
    fs::path root = directory + "/" + folder;
    // Errors end the walk without throwing, so a missing folder gives an empty list.
    for (fs::recursive_directory_iterator it(root, code), end; !code && it != end; it.increment(code)) {
        if (!it->is_directory()) names.push_back(fs::relative(it->path(), root).string());
    }
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool command_test::privileged() {
    // Being root is not enough, as a container may still forbid new mount namespaces, so one is
    // tried.
    return ::geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<uint8_t> compact_proven(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> container = pack_proven(jpeg);
    std::vector<uint8_t> compact;
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(succeeded(make_compact_file(test_compact(), container.data(), container.size(), jpeg.data(),
                                            jpeg.size(), 1, compact)));
    return compact;
}
