/*
 * Deletes a converted input as the last step of a chain of checks, where each failing step returns
 * false with its reason and leaves the input in place. The output's folder is synced first, then
 * the output is compared with the bytes in memory. The input's own identity, size and time come
 * last, right before the unlink, which keeps short the time in which a change could go unseen.
 */
#include "qex/input_removal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads the file back from the disk and compares it with `expected`.
bool output_holds(const output_file& output, const uint8_t* expected, size_t size, std::string& error) {
    std::string reason;
    // Without O_NONBLOCK the opening could wait without end if a named pipe now stood at the
    // output's place.
    int fd = open_in_place(output.place, O_RDONLY | O_NOCTTY | O_NONBLOCK, reason);
    if (fd < 0) {
        error = "the output cannot be read back: " + reason;
        return false;
    }
    struct stat info;
    bool same = ::fstat(fd, &info) == 0 && file_identity{info.st_dev, info.st_ino} == output.identity &&
                uint64_t(info.st_size) == size;
    if (!same) error = "the output is no longer the file written";
    // Its pages are clean once synced: dropped, the reading comes from the
    // disk.
    if (same) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<uint8_t> piece(size_t(1) << 20);
    size_t at = 0;
    while (same) {
        ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("the output cannot be read back: ") + std::strerror(errno);
            same = false;
            break;
        }
        if (n == 0) break;
        // The length is tested first, so memcmp stays within `expected`: with 10 bytes expected
        // and 8 matched, a read of 3 exceeds the 2 left and fails. This also keeps `at` from
        // passing `size`, so the subtraction cannot wrap.
        if (size_t(n) > size - at || std::memcmp(piece.data(), expected + at, size_t(n)) != 0) {
            error = "the output read back from the disk differs from what was written";
            same = false;
            break;
        }
        at += size_t(n);
    }
    // The size matched before the loop, so an early end means the file was cut short during the
    // reading.
    if (same && at != size) {
        error = "the output read back from the disk is shorter than what was written";
        same = false;
    }
    ::close(fd);
    return same;
}

}  // namespace

bool remove_input_after(const std::string& input, const input_facts& facts, size_t input_size,
                        const output_file& output, const uint8_t* expected, size_t expected_size,
                        std::string& error) {
    std::string reason;
    if (!sync_place_folder(output.place, reason)) {
        error = "kept: the output's folder could not be synced: " + reason;
        return false;
    }
    if (!output_holds(output, expected, expected_size, reason)) {
        error = "kept: " + reason;
        return false;
    }
    struct stat info;
    if (::stat(input.c_str(), &info) != 0 || file_identity{info.st_dev, info.st_ino} != facts.identity ||
        uint64_t(info.st_size) != input_size || info.st_mtim.tv_sec != facts.modification_time.tv_sec ||
        info.st_mtim.tv_nsec != facts.modification_time.tv_nsec) {
        error = "kept: it changed while it was converted";
        return false;
    }
    if (::unlink(input.c_str()) != 0) {
        error = std::string("not removed: ") + std::strerror(errno);
        return false;
    }
    return true;
}
