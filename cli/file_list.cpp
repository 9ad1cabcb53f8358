/*
 * Turns the paths of a command line into a flat list of files and derives output names from input
 * names. expand_inputs handles the paths in order and hands directories to walk_directory, which
 * filters by has_extension; files named directly are taken whatever their extension. Both
 * filtering and replace_extension match endings through ends_with_ignoring_case.
 */
#include "cli/file_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/file_access.h"

namespace {

bool ends_with_ignoring_case(const std::string& text, const std::string& suffix) {
    // std::equal takes its length from the suffix alone, so a shorter text would be read past its
    // beginning.
    if (suffix.size() > text.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        // tolower is undefined for negative values, which a plain char can hold for bytes above
        // 127, as in UTF-8 names.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool walk_directory(const std::string& directory, const std::vector<std::string>& extensions,
                    std::vector<std::string>& files, std::string& error) {
    std::error_code code;
    // Collected apart from `files`, so that sorting leaves the order of the command line's paths
    // alone and a failed walk adds nothing.
    std::vector<std::string> found;
    std::filesystem::recursive_directory_iterator it(directory, code), end;
    for (; !code && it != end; it.increment(code)) {
        // An entry whose type cannot be read is skipped; with its own error code it does not end
        // the walk.
        std::error_code kind_error;
        if (it->is_regular_file(kind_error) && has_extension(it->path().string(), extensions)) {
            found.push_back(it->path().string());
        }
    }
    if (code) {
        error = directory + ": " + code.message();
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

bool has_extension(const std::string& path, const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) {
        if (ends_with_ignoring_case(path, extension)) return true;
    }
    return false;
}

std::string replace_extension(const std::string& path, const std::vector<std::string>& extensions,
                              const std::string& extension) {
    for (const std::string& old_extension : extensions) {
        // The name must keep something before the extension. With ".jpg" replaced by ".out",
        // "a/b.JPG" becomes "a/b.out", but "a/.jpg" becomes "a/.jpg.out". The size test comes
        // first because the index below would wrap around without it.
        if (ends_with_ignoring_case(path, old_extension) && path.size() > old_extension.size() &&
            path[path.size() - old_extension.size() - 1] != '/') {
            return path.substr(0, path.size() - old_extension.size()) + extension;
        }
    }
    return path + extension;
}

bool expand_inputs(const std::vector<std::string>& paths, bool recursive, const std::vector<std::string>& extensions,
                   std::vector<std::string>& files, std::string& error) {
    for (const std::string& path : paths) {
        if (path == "-") {
            files.push_back(path);
            continue;
        }
        if (is_directory(path)) {
            if (!recursive) {
                error = path + ": is a directory (use -r to take the files in it)";
                return false;
            }
            if (!walk_directory(path, extensions, files, error)) return false;
            continue;
        }
        if (!file_exists(path)) {
            error = path + ": no such file";
            return false;
        }
        files.push_back(path);
    }
    return true;
}
