/*
 * Turns the paths of a command line into the list of files to work on. expand_inputs passes a
 * plain path or "-" straight through and hands a folder to walk_folder, which calls itself for
 * subfolders and keeps the names has_extension accepts. Nothing here stops at a failure: it
 * becomes a line in the problems list, its path put through escaped_name, and the work goes on
 * with what is left.
 */
#include "qex/file_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Compares backwards from the last character. A suffix as long as the text is refused too, so a
// file named just .jpg has no extension here, while a.JPG matches .jpg.
bool ends_with_ignoring_case(const std::string& text, const std::string& suffix) {
    if (suffix.size() >= text.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Adds the matching files below `folder` (`below` is its own path below the
// named folder). Folders reached through symbolic links are not entered, so
// a walk always ends; links to files are taken.
void walk_folder(const fs::path& folder, const fs::path& below, const std::vector<std::string>& extensions,
                 std::vector<input_name>& found, std::vector<std::string>& problems) {
    std::error_code code;
    fs::directory_iterator it(folder, code);
    if (code) {
        problems.push_back(escaped_name(folder.string()) + ": " + code.message());
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(code)) {
        const fs::directory_entry& entry = *it;
        std::error_code kind_error;
        fs::path name = entry.path().filename();
        // is_directory follows links, so the is_symlink test is what keeps a linked folder from
        // being entered, even one that points back to a parent.
        if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error)) {
            walk_folder(entry.path(), below / name, extensions, found, problems);
        } else if (has_extension(name.string(), extensions)) {
            // A file of the command's kind is taken when it is a regular
            // file; anything else of that name is said, not skipped.
            if (entry.is_regular_file(kind_error)) {
                found.push_back(input_name{entry.path().string(), (below / name).string()});
            } else if (entry.is_symlink(kind_error) && !entry.exists(kind_error)) {
                problems.push_back(escaped_name(entry.path().string()) + ": a symbolic link to nothing");
            } else if (!entry.is_directory(kind_error)) {
                problems.push_back(escaped_name(entry.path().string()) + ": not a regular file (" +
                                   (entry.is_fifo(kind_error)     ? "a named pipe"
                                    : entry.is_socket(kind_error) ? "a socket"
                                                                  : "a device") +
                                   "): left alone");
            }
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop just stops; the
    // files found up to then stay in the list.
    if (code) problems.push_back(escaped_name(folder.string()) + ": " + code.message());
}

}  // namespace

std::string escaped_name(const std::string& path) {
    std::string shown;
    shown.reserve(path.size());
    for (const char c : path) {
        // As a signed char, a byte from 0x80 up would be negative and pass for a control character
        // below; unsigned, the bytes of UTF-8 names go through unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\\': shown += "\\\\"; break;
            case '\n': shown += "\\n"; break;
            case '\r': shown += "\\r"; break;
            case '\t': shown += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    static const char digits[] = "0123456789abcdef";
                    shown += "\\x";
                    // High half first: the byte 0x1b gives digits[1] and digits[11], shown as
                    // \x1b.
                    shown += digits[byte >> 4];
                    shown += digits[byte & 15];
                } else {
                    shown += c;
                }
        }
    }
    return shown;
}

bool has_extension(const std::string& path, const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) {
        if (ends_with_ignoring_case(path, extension)) return true;
    }
    return false;
}

void expand_inputs(const std::vector<std::string>& paths, bool recursive, const std::vector<std::string>& extensions,
                   std::vector<input_name>& files, std::vector<std::string>& problems) {
    for (const std::string& path : paths) {
        if (path == "-") {
            files.push_back(input_name{path, ""});
            continue;
        }
        struct stat info;
        // stat follows links, so a link to a folder named here is walked like the folder itself,
        // unlike one met during a walk.
        if (::stat(path.c_str(), &info) != 0) {
            problems.push_back(escaped_name(path) + ": " + std::strerror(errno));
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            // The extension is not checked: a file named outright is taken whatever it is called.
            files.push_back(input_name{path, ""});
            continue;
        }
        if (!recursive) {
            problems.push_back(escaped_name(path) + ": is a folder (use -r to take the files in it)");
            continue;
        }
        std::vector<input_name> found;
        walk_folder(path, fs::path(), extensions, found, problems);
        // The order of a directory iterator is unspecified; sorting makes it repeatable. The order
        // of the given paths stays, and a file reached through two of them is listed twice.
        std::sort(found.begin(), found.end(),
                  [](const input_name& a, const input_name& b) { return a.path < b.path; });
        files.insert(files.end(), found.begin(), found.end());
    }
}
