/*
 * Splits an output's path into a root and a part below it, and opens, examines or syncs the folder
 * that part leads to. A place is plain text and keeps nothing open, so looking, opening and
 * syncing each walk again from the root through open_place_folder. The walk holds a descriptor for
 * the folder it has reached and opens the next one relative to that, so a rename elsewhere in the
 * path cannot redirect it. Folders are made only when the caller asks for it.
 */
#include "qex/output_place.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "qex/file_list.h"

namespace {

namespace fs = std::filesystem;

// O_NOFOLLOW is absent because the root may be a link; the steps below the root add it themselves.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// Takes over fd and closes it, so an error return needs no cleanup. The error number arrives by
// value, so callers can pass errno before close can change it.
opened_folder failed(int fd, int error_number, std::string error) {
    if (fd >= 0) ::close(fd);
    return opened_folder{-1, error_number, std::move(error)};
}

opened_folder failed(int fd, int error_number) { return failed(fd, error_number, std::strerror(error_number)); }

// The folders of `below`, the file's name left out.
std::vector<std::string> folders_below(const std::string& below) {
    // For "a//./b/c.jpg" this gives "a" and "b": empty and "." parts are dropped, and the name
    // after the last slash is not added. A ".." is kept so that open_place_folder can refuse it.
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', start)) {
        std::string part = below.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

// The root, followed as any path is; made, with the folders on its way, when
// missing and `make`.
opened_folder open_root(const std::string& root, bool make) {
    const char* path = root.empty() ? "." : root.c_str();
    int fd = ::open(path, folder_flags);
    if (fd < 0 && errno == ENOENT && make) {
        std::error_code code;
        fs::create_directories(root, code);
        if (code) return failed(-1, code.value(), code.message());
        fd = ::open(path, folder_flags);
    }
    if (fd < 0) return failed(-1, errno);
    return opened_folder{fd, 0, {}};
}

}  // namespace

// "a/b.jpg" gives root "a" and below "b.jpg"; a bare "b.jpg" gives an empty root. With a trailing
// slash the name is empty, which look_at_place reports as EISDIR.
output_place named_place(const std::string& path) {
    const fs::path whole(path);
    return output_place{path, whole.parent_path().string(), whole.filename().string()};
}

// `below` must be relative: joining an absolute path would drop the root from the path shown.
output_place place_below(const std::string& root, const std::string& below) {
    return output_place{(fs::path(root) / below).string(), root, below};
}

std::string name_in_place(const output_place& place) {
    const size_t slash = place.below.rfind('/');
    return slash == std::string::npos ? place.below : place.below.substr(slash + 1);
}

opened_folder open_place_folder(const output_place& place, bool make) {
    opened_folder root = open_root(place.root, make);
    if (root.fd < 0) return root;
    int fd = root.fd;
    fs::path shown(place.root);
    for (const std::string& part : folders_below(place.below)) {
        shown /= part;
        // O_NOFOLLOW would not stop "..", which is a real folder and no link, so it is refused by
        // name.
        if (part == "..") return failed(fd, EINVAL, escaped_name(shown.string()) + " leads out of the output tree");
        int next = ::openat(fd, part.c_str(), folder_flags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && make) {
            // Another run may make it meanwhile: that one is as good.
            if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) return failed(fd, errno);
            // Whatever won the race is opened under the same flags, so a link or plain file put
            // there is still refused.
            next = ::openat(fd, part.c_str(), folder_flags | O_NOFOLLOW);
        }
        if (next < 0) {
            // A link opened without being followed fails as a non-folder
            // (or as a loop): tell which it is.
            const int cause = errno;
            struct stat info;
            // The cause is kept apart because fstatat may overwrite errno.
            if ((cause == ENOTDIR || cause == ELOOP) &&
                ::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
                return failed(fd, ELOOP,
                              escaped_name(shown.string()) + " is a symbolic link in the output tree; it is never followed");
            }
            return failed(fd, cause);
        }
        ::close(fd);
        fd = next;
    }
    return opened_folder{fd, 0, {}};
}

int look_at_place(const output_place& place, bool follow_name, struct stat& info, std::string& error) {
    const std::string name = name_in_place(place);
    if (name.empty()) {
        error = std::strerror(EISDIR);
        return EISDIR;
    }
    opened_folder folder = open_place_folder(place, false);
    if (folder.fd < 0) {
        error = folder.error;
        return folder.error_number;
    }
    // errno is read before the folder is closed, as close may change it.
    int result = ::fstatat(folder.fd, name.c_str(), &info, follow_name ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (result) error = std::strerror(result);
    ::close(folder.fd);
    return result;
}

int open_in_place(const output_place& place, int flags, std::string& error) {
    opened_folder folder = open_place_folder(place, false);
    if (folder.fd < 0) {
        error = folder.error;
        return -1;
    }
    // No mode is passed, so `flags` must not contain O_CREAT. The caller closes the descriptor
    // returned.
    int fd = ::openat(folder.fd, name_in_place(place).c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) error = std::strerror(errno);
    ::close(folder.fd);
    return fd;
}

bool sync_place_folder(const output_place& place, std::string& error) {
    opened_folder folder = open_place_folder(place, false);
    if (folder.fd < 0) {
        error = folder.error;
        return false;
    }
    bool ok = ::fsync(folder.fd) == 0 || errno == EINVAL;  // some filesystems cannot sync a folder
    if (!ok) error = std::strerror(errno);
    ::close(folder.fd);
    return ok;
}
