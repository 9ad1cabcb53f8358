#include "qex/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "qex/temporary_cleanup.h"

namespace {

const char* const temporary_suffix = ".qex-partial-";

std::string directory_of(const std::string& path) {
    std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// Errors after which any further output would fail as well.
bool hopeless(int error) {
    return error == ENOSPC || error == EDQUOT || error == EIO || error == EROFS || error == EFBIG;
}

bool fail(output_file& output, int error_number, std::string& error, bool fatal = false) {
    error = std::strerror(error_number);
    output.fatal = fatal || hopeless(error_number);
    return false;
}

// Where an output named by a symbolic link goes: the file the link leads to
// (a link is followed, never replaced); the path itself otherwise, or when
// the link leads nowhere that has a name (a pipe behind /dev/stdout).
std::string followed(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code code;
    std::filesystem::path target = std::filesystem::canonical(path, code);
    return code ? path : target.string();
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Opens an unnamed file in the target's directory that can be linked into
// place through /proc; -1 where the filesystem or the system cannot.
int open_unnamed(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::access(proc_path(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string random_name(const std::string& path) {
    static std::mt19937_64 generator{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                     uint64_t(::getpid())};
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06llx", (unsigned long long)(generator() & 0xFFFFFF));
    return path + temporary_suffix + suffix;
}

// Links the unnamed file to `path`; an existing file there stays unless
// `replace`, in which case it is replaced in one rename.
bool link_unnamed(output_file& output, std::string& error) {
    std::string source = proc_path(output.fd);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, output.path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return fail(output, errno, error);
    if (!output.settings.replace) {
        error = "exists (use -f to overwrite it)";
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = random_name(output.path);
        register_temporary(temporary.c_str());
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            forget_temporary();
            if (errno == EEXIST) continue;
            return fail(output, errno, error);
        }
        bool renamed = ::rename(temporary.c_str(), output.path.c_str()) == 0;
        int rename_error = errno;
        if (!renamed) ::unlink(temporary.c_str());
        forget_temporary();
        return renamed || fail(output, rename_error, error);
    }
    return fail(output, EEXIST, error);
}

// Renames the named temporary to `path`, never over an existing file unless
// `replace`.
bool rename_named(output_file& output, std::string& error) {
    const char* from = output.temporary.c_str();
    const char* to = output.path.c_str();
    bool done;
    if (output.settings.replace) {
        done = ::rename(from, to) == 0;
    } else {
        done = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
        if (!done && (errno == EINVAL || errno == ENOSYS)) {
            // No no-replace rename here: a hard link fails just as well when
            // the name exists.
            done = ::link(from, to) == 0;
            if (done) ::unlink(from);
        }
    }
    if (done) return true;
    if (errno == EEXIST) {
        error = "exists (use -f to overwrite it)";
        return false;
    }
    return fail(output, errno, error);
}

// Before the mode, which a change of owner could clear. A failure leaves
// the file the user's own, as it would be without this step.
void give_owner(int fd, uid_t owner, gid_t group) {
    if (::geteuid() == 0) {
        if (::fchown(fd, owner, group) == 0) return;
    }
    if (::fchown(fd, uid_t(-1), group) != 0) {
        // Not a group of the user's: the file keeps the user's group.
    }
}

void drop_temporary(output_file& output) {
    if (output.way == output_named && !output.temporary.empty()) {
        ::unlink(output.temporary.c_str());
        forget_temporary();
    }
    output.temporary.clear();
}

}  // namespace

std::string folder_of_output(const output_file& output) { return directory_of(output.path); }

bool sync_folder(const std::string& folder, std::string& error) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some filesystems cannot sync a folder
    if (!ok) error = std::strerror(errno);
    ::close(fd);
    return ok;
}

mode_t default_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool output_possible(const std::string& path, const output_settings& settings, std::string& error) {
    if (path.empty()) {
        error = "an empty file name";
        return false;
    }
    if (path == "-") return true;
    struct stat info;
    if (!settings.into_special && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        error = "is a symbolic link; a name qex makes is never followed nor replaced";
        return false;
    }
    if (::stat(followed(path).c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        if (settings.into_special) return true;
        error = "exists and is not a regular file; it is never replaced";
        return false;
    }
    if (!settings.replace) {
        error = "exists (use -f to overwrite it)";
        return false;
    }
    return true;
}

bool open_output(output_file& output, const std::string& path, const output_settings& settings, std::string& error) {
    install_temporary_cleanup();
    output.fd = -1;
    output.path = settings.into_special ? followed(path) : path;
    output.temporary.clear();
    output.settings = settings;
    output.identity = {};
    output.fatal = false;
    if (!output_possible(path, settings, error)) return false;
    if (path == "-") {
        output.way = output_standard;
        output.fd = STDOUT_FILENO;
        return true;
    }
    struct stat info;
    if (::stat(output.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        output.way = output_special;
        output.fd = ::open(output.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (output.fd < 0) return fail(output, errno, error);
        if (::fstat(output.fd, &info) == 0) {
            output.identity = file_identity{info.st_dev, info.st_ino};
            output.changed = info.st_ctim;
        }
        return true;
    }
    output.fd = open_unnamed(directory_of(output.path));
    if (output.fd >= 0) {
        output.way = output_unnamed;
        return true;
    }
    output.way = output_named;
    std::string pattern = output.path + temporary_suffix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    output.fd = ::mkstemp(name.data());
    if (output.fd < 0) return fail(output, errno, error);
    output.temporary = name.data();
    register_temporary(output.temporary.c_str());
    return true;
}

bool write_to_output(output_file& output, const uint8_t* data, size_t size, std::string& error) {
    while (size > 0) {
        ssize_t n = ::write(output.fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(output, errno, error, true);
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool finish_output(output_file& output, std::string& error) {
    if (output.way == output_standard) return true;
    if (output.way == output_special) {
        bool closed = ::close(output.fd) == 0;
        output.fd = -1;
        return closed || fail(output, errno, error, true);
    }
    const output_settings& settings = output.settings;
    if (settings.has_owner) give_owner(output.fd, settings.owner, settings.group);
    bool ok = ::fchmod(output.fd, settings.has_mode ? settings.mode : default_file_mode()) == 0 &&
              (!settings.has_times || ::futimens(output.fd, settings.times) == 0);
    if (!ok) {
        fail(output, errno, error);
    } else if (settings.sync && ::fsync(output.fd) != 0) {
        ok = fail(output, errno, error, true);
    }
    struct stat info;
    if (ok) ok = output.way == output_unnamed ? link_unnamed(output, error) : rename_named(output, error);
    // After the link, which changes the file's change time.
    if (ok && ::fstat(output.fd, &info) == 0) {
        output.identity = file_identity{info.st_dev, info.st_ino};
        output.changed = info.st_ctim;
    }
    int close_result = ::close(output.fd);
    int close_error = errno;
    output.fd = -1;
    if (ok && close_result != 0) {
        ::unlink(output.path.c_str());
        ok = fail(output, close_error, error, true);
    }
    if (ok) {
        if (output.way == output_named) forget_temporary();
        output.temporary.clear();
        return true;
    }
    drop_temporary(output);
    return false;
}

void abandon_output(output_file& output) {
    if (output.way == output_standard) return;
    if (output.fd >= 0) ::close(output.fd);
    output.fd = -1;
    drop_temporary(output);
}

bool write_output_file(output_file& output, const std::string& path, const output_settings& settings,
                       const uint8_t* data, size_t size, std::string& error) {
    if (!open_output(output, path, settings, error)) return false;
    if (!write_to_output(output, data, size, error)) {
        abandon_output(output);
        return false;
    }
    return finish_output(output, error);
}
