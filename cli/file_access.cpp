/*
 * Moves bytes between memory and files or the standard streams, and hands the reason for a failure
 * back as text. Whole inputs pass through read_all and outputs through write_all, which both carry
 * on after interrupted or partial transfers. An output goes through open_output, write_to_output
 * and then either finish_output or abandon_output. An empty `temporary` marks an output with
 * nothing to close, rename or remove, which lets the standard output take the same path as a file.
 */
#include "cli/file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string too_large(size_t limit) {
    return "larger than " + std::to_string(limit) + " bytes, more than a conversion can hold";
}

// `expected`: the size of a regular file, read into a buffer of that size
// (and one byte for the read that finds the end) without growing it.
bool read_all(int fd, std::vector<uint8_t>& contents, size_t limit, std::string& error, size_t expected = 0) {
    contents.clear();
    if (expected) contents.resize(expected + 1);
    size_t used = 0;
    while (true) {
        // Tested before each read, so exactly `limit` bytes still pass and one more fails. This
        // also catches streams and files that grow while being read, whose size could not be
        // checked beforehand.
        if (used > limit) {
            error = too_large(limit);
            contents.clear();
            return false;
        }
        // A read into zero free bytes would return 0 and look like the end, so a full buffer must
        // grow first. Without `expected` it goes from 0 to 65536 bytes, then to 65536 + 65536 +
        // 32768 = 163840.
        if (contents.size() == used) contents.resize(used + 65536 + used / 2);
        ssize_t n = ::read(fd, contents.data() + used, contents.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        used += size_t(n);
    }
    // Drops the unused tail, including the spare byte, so that size() is the number of bytes read.
    contents.resize(used);
    return true;
}

bool write_all(int fd, const uint8_t* data, size_t size, std::string& error) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        // A write may take only part of the data, to a pipe for example; the loop goes on with the
        // rest.
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The mode a newly created file gets: 0666 without the process's umask bits
// (mkstemp creates its files 0600).
mode_t new_file_mode() {
    // umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
    // gives mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool read_input(const std::string& path, std::vector<uint8_t>& contents, size_t limit, std::string& error) {
    if (path == "-") return read_all(STDIN_FILENO, contents, limit, error);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool have_info = ::fstat(fd, &info) == 0;
    // Opening a directory for reading succeeds, so it has to be recognised here to get a clear
    // message.
    if (have_info && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = "is a directory";
        return false;
    }
    // A regular file's size is known before reading: one past the limit is
    // refused without reading a byte.
    bool regular = have_info && S_ISREG(info.st_mode);
    if (regular && uint64_t(info.st_size) > limit) {
        ::close(fd);
        error = too_large(limit);
        return false;
    }
    // Pipes and devices, and files that report size 0, pass 0 here and are read into a growing
    // buffer.
    bool ok = read_all(fd, contents, limit, error, regular ? size_t(info.st_size) : 0);
    ::close(fd);
    return ok;
}

bool open_output(output_file& output, const std::string& path, std::string& error) {
    output.path = path;
    output.temporary.clear();
    if (path == "-") {
        output.fd = STDOUT_FILENO;
        return true;
    }
    std::string pattern = path + ".qex-partial-XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    output.fd = ::mkstemp(name.data());
    if (output.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Set only once the file exists, so abandon_output after a failed open does nothing.
    output.temporary = name.data();
    ::fchmod(output.fd, new_file_mode());
    return true;
}

bool write_to_output(output_file& output, const uint8_t* data, size_t size, std::string& error) {
    return write_all(output.fd, data, size, error);
}

bool finish_output(output_file& output, std::string& error) {
    if (output.temporary.empty()) return true;
    bool ok = true;
    // close can report a write error that came late, so it must succeed before the rename replaces
    // the target. After a failure here an existing target is still untouched.
    if (::close(output.fd) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(output.temporary.c_str());
    // Cleared on success and failure alike, so a later abandon_output neither closes the
    // descriptor again nor unlinks the name.
    output.temporary.clear();
    return ok;
}

void abandon_output(output_file& output) {
    if (output.temporary.empty()) return;
    ::close(output.fd);
    ::unlink(output.temporary.c_str());
    output.temporary.clear();
}

bool write_output(const std::string& path, const uint8_t* data, size_t size, std::string& error) {
    output_file output;
    if (!open_output(output, path, error)) return false;
    if (!write_to_output(output, data, size, error)) {
        abandon_output(output);
        return false;
    }
    return finish_output(output, error);
}

bool open_input(input_file& input, const std::string& path, std::string& error) {
    if (path == "-") {
        input.fd = STDIN_FILENO;
        input.close_at_end = false;
        return true;
    }
    input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    input.close_at_end = true;
    return true;
}

long read_from_input(input_file& input, uint8_t* buffer, size_t capacity, std::string& error) {
    while (true) {
        ssize_t n = ::read(input.fd, buffer, capacity);
        // A count below `capacity` is not the end of the input; a caller goes on reading until it
        // gets 0.
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return -1;
    }
}

void close_input(input_file& input) {
    if (input.close_at_end) ::close(input.fd);
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    std::error_code ignored;
    // Finds hard links and symbolic links to one file, but needs the files to exist. The
    // comparison below covers outputs not yet created: with an existing `dir`, "dir/../new.jpg"
    // and "./new.jpg" come out equal.
    if (std::filesystem::equivalent(a, b, ignored)) return true;
    return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

bool file_exists(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link whose target is gone counts as missing, while a
    // directory counts as existing.
    return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool make_directory(const std::string& path, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    // create_directories also returns false when the directory is already there, so success is
    // judged by the error code alone.
    if (code) {
        error = code.message();
        return false;
    }
    return true;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
