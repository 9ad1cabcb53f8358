#include "qex/file_access.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "container/huge_pages.h"

const char* const terminal_input_refusal =
    "will not read binary data from a terminal (redirect the standard input, or name a file)";
const char* const terminal_output_refusal =
    "will not write binary data to a terminal (redirect the standard output, or use -o FILE)";

namespace {

std::string too_large(size_t limit) {
    return "larger than " + std::to_string(limit) + " bytes, more than a conversion can hold";
}

// `expected`: the size of a regular file, read into a buffer of that size
// (and one byte for the read that finds the end) without growing it.
bool read_all(int fd, std::vector<uint8_t>& contents, size_t limit, std::string& error, size_t expected) {
    contents.clear();
    if (expected) {
        // A new buffer gets huge pages before its first touch (a packed file
        // of hundreds of megabytes: a few hundred faults instead of tens of
        // thousands); see container/huge_pages.h.
        size_t capacity = contents.capacity();
        contents.reserve(expected + 1);
        if (contents.capacity() != capacity) advise_huge_pages(contents.data(), contents.capacity());
        contents.resize(expected + 1);
    }
    size_t used = 0;
    while (true) {
        if (used > limit) {
            error = too_large(limit);
            contents.clear();
            return false;
        }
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
    contents.resize(used);
    return true;
}

void take_facts(const struct stat& info, input_facts& facts) {
    facts.from_file = true;
    facts.mode = info.st_mode & 0777;
    facts.owner = info.st_uid;
    facts.group = info.st_gid;
    facts.access_time = info.st_atim;
    facts.modification_time = info.st_mtim;
    facts.identity = file_identity{info.st_dev, info.st_ino};
}

// What a file that is neither regular nor a folder is, for a refusal.
const char* kind_of_special(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// Opens an input: the standard input (not a terminal) or a file that is no
// directory, without waiting (a named pipe opened to be read waits for a
// writer): a special file is refused unless `named` (given on the command
// line), which is then opened again to be read as it comes. Fills the facts
// of a file.
int open_for_reading(const std::string& path, bool named, input_facts& facts, struct stat& info,
                     std::string& error) {
    facts = input_facts{};
    if (path == "-") {
        if (stdin_is_terminal()) {
            error = terminal_input_refusal;
            return -1;
        }
        if (::fstat(STDIN_FILENO, &info) != 0) info = {};
        return STDIN_FILENO;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (!named) {
            error = std::string("not a regular file (") + kind_of_special(info.st_mode) + "): left alone";
            return -1;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            error = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return -1;
        }
    } else {
        // Reads of a regular file never wait; the flag goes for the plain
        // reads that follow.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    take_facts(info, facts);
    return fd;
}

// Reads all of an open file whose status is `info`.
bool read_open_file(int fd, const struct stat& info, std::vector<uint8_t>& contents, size_t limit,
                    std::string& error) {
    if (S_ISREG(info.st_mode) && uint64_t(info.st_size) > limit) {
        error = too_large(limit);
        return false;
    }
    return read_all(fd, contents, limit, error, S_ISREG(info.st_mode) ? size_t(info.st_size) : 0);
}

}  // namespace

bool read_input(const input_name& input, std::vector<uint8_t>& contents, size_t limit, input_facts& facts,
                std::string& error) {
    struct stat info;
    int fd = open_for_reading(input.path, input.below.empty(), facts, info, error);
    if (fd < 0) return false;
    bool ok = read_open_file(fd, info, contents, limit, error);
    if (fd != STDIN_FILENO) ::close(fd);
    return ok;
}

bool read_opened_input(input_file& input, std::vector<uint8_t>& contents, size_t limit, std::string& error) {
    struct stat info;
    if (::fstat(input.fd, &info) != 0) info = {};
    return read_open_file(input.fd, info, contents, limit, error);
}

bool file_ends(const input_file& input, uint8_t* head, uint8_t* tail, size_t count) {
    struct stat info;
    if (::fstat(input.fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) < 2 * count) return false;
    return ::pread(input.fd, head, count, 0) == ssize_t(count) &&
           ::pread(input.fd, tail, count, off_t(info.st_size) - off_t(count)) == ssize_t(count);
}

bool reads_without_waiting(const input_name& input) {
    struct stat info;
    if (input.path == "-") return false;
    if (!input.below.empty()) return true;  // found in a folder: a special file is refused at once
    if (::stat(input.path.c_str(), &info) != 0) return true;  // fails at once
    return !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode));
}

bool open_input(input_file& input, const input_name& name, std::string& error) {
    struct stat info;
    input.fd = open_for_reading(name.path, name.below.empty(), input.facts, info, error);
    input.close_at_end = input.fd != STDIN_FILENO;
    return input.fd >= 0;
}

bool open_input(input_file& input, const std::string& path, std::string& error) {
    struct stat info;
    input.fd = open_for_reading(path, true, input.facts, info, error);
    input.close_at_end = input.fd != STDIN_FILENO;
    return input.fd >= 0;
}

void close_input(input_file& input) {
    if (input.close_at_end && input.fd >= 0) ::close(input.fd);
    input.fd = -1;
}

bool identify_file(const std::string& path, file_identity& identity, struct stat* info) {
    struct stat own;
    struct stat* target = info ? info : &own;
    if (::stat(path.c_str(), target) != 0) return false;
    identity = file_identity{target->st_dev, target->st_ino};
    return true;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool make_directory(const std::string& path, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code) {
        error = code.message();
        return false;
    }
    return true;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
