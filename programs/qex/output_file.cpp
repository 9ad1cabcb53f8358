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

// Opens an unnamed file in the folder that can be linked into place through
// /proc; -1 where the filesystem or the system cannot.
int open_unnamed(int folder) {
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::access(proc_path(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string random_name(const std::string& name) {
    static std::mt19937_64 generator{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                     uint64_t(::getpid())};
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06llx", (unsigned long long)(generator() & 0xFFFFFF));
    return name + temporary_suffix + suffix;
}

std::string name_of(const output_file& output) { return name_in_place(output.place); }

// Links the unnamed file to its name; an existing file there stays unless
// `replace`, in which case it is replaced in one rename.
bool link_unnamed(output_file& output, std::string& error) {
    const std::string source = proc_path(output.fd);
    const std::string name = name_of(output);
    if (::linkat(AT_FDCWD, source.c_str(), output.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return fail(output, errno, error);
    if (!output.settings.replace) {
        error = "exists (use -f to overwrite it)";
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = random_name(name);
        register_temporary(output.folder, temporary.c_str());
        if (::linkat(AT_FDCWD, source.c_str(), output.folder, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            forget_temporary();
            if (errno == EEXIST) continue;
            return fail(output, errno, error);
        }
        bool renamed = ::renameat(output.folder, temporary.c_str(), output.folder, name.c_str()) == 0;
        int rename_error = errno;
        if (!renamed) ::unlinkat(output.folder, temporary.c_str(), 0);
        forget_temporary();
        return renamed || fail(output, rename_error, error);
    }
    return fail(output, EEXIST, error);
}

// Renames the named temporary to its name, never over an existing file
// unless `replace`.
bool rename_named(output_file& output, std::string& error) {
    const char* from = output.temporary.c_str();
    const std::string name = name_of(output);
    const char* to = name.c_str();
    const int folder = output.folder;
    bool done;
    if (output.settings.replace) {
        done = ::renameat(folder, from, folder, to) == 0;
    } else {
        done = ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0;
        if (!done && (errno == EINVAL || errno == ENOSYS)) {
            // No no-replace rename here: a hard link fails just as well when
            // the name exists.
            done = ::linkat(folder, from, folder, to, 0) == 0;
            if (done) ::unlinkat(folder, from, 0);
        }
    }
    if (done) return true;
    if (errno == EEXIST) {
        error = "exists (use -f to overwrite it)";
        return false;
    }
    return fail(output, errno, error);
}

// Makes a named temporary in the output's folder, with the signals that
// remove it blocked until it is registered.
bool open_named(output_file& output, std::string& error) {
    const std::string name = name_of(output);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = random_name(name);
        sigset_t previous;
        block_cleanup_signals(previous);
        output.fd = ::openat(output.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600);
        int open_error = errno;
        if (output.fd >= 0) register_temporary(output.folder, temporary.c_str());
        restore_signal_mask(previous);
        if (output.fd >= 0) {
            output.temporary = temporary;
            return true;
        }
        if (open_error != EEXIST) return fail(output, open_error, error);
    }
    return fail(output, EEXIST, error);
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
        ::unlinkat(output.folder, output.temporary.c_str(), 0);
        forget_temporary();
    }
    output.temporary.clear();
}

void close_folder(output_file& output) {
    if (output.folder >= 0) ::close(output.folder);
    output.folder = -1;
}

}  // namespace

std::string folder_of_output(const output_file& output) {
    std::string parent = std::filesystem::path(output.place.path).parent_path().string();
    return parent.empty() ? "." : parent;
}

mode_t default_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool output_possible_over(int found, const struct stat& info, const output_settings& settings, std::string& error) {
    if (found == ENOENT) {
        error.clear();
        return true;
    }
    if (found != 0) return false;
    // A link the user named was followed; one at a name qex makes was not.
    if (S_ISLNK(info.st_mode)) {
        error = "is a symbolic link; a name qex makes is never followed nor replaced";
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

bool output_possible(const output_place& place, const output_settings& settings, std::string& error) {
    if (place.path.empty()) {
        error = "an empty file name";
        return false;
    }
    if (place.path == "-") return true;
    struct stat info{};
    return output_possible_over(look_at_place(place, settings.into_special, info, error), info, settings, error);
}

bool open_output(output_file& output, const output_place& place, const output_settings& settings,
                 std::string& error) {
    install_temporary_cleanup();
    output.fd = -1;
    output.folder = -1;
    output.place = settings.into_special ? named_place(followed(place.path)) : place;
    output.temporary.clear();
    output.settings = settings;
    output.identity = {};
    output.fatal = false;
    if (place.path.empty()) {
        error = "an empty file name";
        return false;
    }
    if (place.path == "-") {
        output.way = output_standard;
        output.fd = STDOUT_FILENO;
        return true;
    }
    struct stat info{};
    if (settings.into_special && ::stat(output.place.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (!output_possible_over(0, info, settings, error)) return false;
        output.way = output_special;
        output.fd = ::open(output.place.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (output.fd < 0) return fail(output, errno, error);
        if (::fstat(output.fd, &info) == 0) {
            output.identity = file_identity{info.st_dev, info.st_ino};
            output.changed = info.st_ctim;
        }
        return true;
    }
    const std::string name = name_of(output);
    if (name.empty()) {
        error = std::strerror(EISDIR);
        return false;
    }
    // Missing folders are made only where nothing can be in the way, so the
    // check that follows, in the folder, is the one that counts.
    opened_folder folder = open_place_folder(output.place, settings.make_folders);
    if (folder.fd < 0) {
        error = folder.error;
        output.fatal = hopeless(folder.error_number);
        return false;
    }
    output.folder = folder.fd;
    const int flags = settings.into_special ? 0 : AT_SYMLINK_NOFOLLOW;
    const int found = ::fstatat(output.folder, name.c_str(), &info, flags) == 0 ? 0 : errno;
    if (found != 0 && found != ENOENT) error = std::strerror(found);
    if (!output_possible_over(found, info, settings, error)) {
        close_folder(output);
        return false;
    }
    output.fd = open_unnamed(output.folder);
    if (output.fd >= 0) {
        output.way = output_unnamed;
        return true;
    }
    output.way = output_named;
    if (open_named(output, error)) return true;
    close_folder(output);
    return false;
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
        ::unlinkat(output.folder, name_of(output).c_str(), 0);
        ok = fail(output, close_error, error, true);
    }
    if (ok) {
        if (output.way == output_named) forget_temporary();
        output.temporary.clear();
    } else {
        drop_temporary(output);
    }
    close_folder(output);
    return ok;
}

void abandon_output(output_file& output) {
    if (output.way == output_standard) return;
    if (output.fd >= 0) ::close(output.fd);
    output.fd = -1;
    drop_temporary(output);
    close_folder(output);
}

bool write_output_file(output_file& output, const output_place& place, const output_settings& settings,
                       const uint8_t* data, size_t size, std::string& error) {
    if (!open_output(output, place, settings, error)) return false;
    if (!write_to_output(output, data, size, error)) {
        abandon_output(output);
        return false;
    }
    return finish_output(output, error);
}
