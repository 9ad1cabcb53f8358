// The files a command works on: the paths given, with folders walked for
// files of the command's kind when -r is given.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct input_name {
    std::string path;
    // For a file found in a named folder, its path below that folder (what
    // -o DIR mirrors); empty for a path given as it is.
    std::string below;
};

// Extensions are compared without regard to case, e.g. {".jpg", ".jpeg"}.
// Each folder's files come in path order. A folder without `recursive`, a
// path that does not exist and a folder that cannot be read are problems:
// each is added to `problems` as "PATH: reason" and the rest goes on.
void expand_inputs(const std::vector<std::string>& paths, bool recursive, const std::vector<std::string>& extensions,
                   std::vector<input_name>& files, std::vector<std::string>& problems);

// A path as messages show it: control characters (a newline, a carriage
// return, an escape, ...) and the backslash written as C escapes (\n, \x1b,
// \\), so that no file name can end a message line or fake another.
std::string escaped_name(const std::string& path);

// True when the file name ends in one of the extensions (any case).
bool has_extension(const std::string& path, const std::vector<std::string>& extensions);
