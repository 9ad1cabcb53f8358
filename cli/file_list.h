// The files a command works on: the paths given, with directories walked for
// files of the command's kind when -r is given.
#pragma once
#include <string>
#include <vector>

// Extensions are compared without regard to case, e.g. {".jpg", ".jpeg"}.
// A directory without `recursive` is an error; so is a path that does not
// exist. Directory contents come in name order. False after the first error,
// with the message in `error`.
bool expand_inputs(const std::vector<std::string>& paths, bool recursive, const std::vector<std::string>& extensions,
                   std::vector<std::string>& files, std::string& error);

// True when the file name ends in one of the extensions (any case).
bool has_extension(const std::string& path, const std::vector<std::string>& extensions);

// The path with a matching extension replaced by `extension`, or with
// `extension` appended when none matches.
std::string replace_extension(const std::string& path, const std::vector<std::string>& extensions,
                              const std::string& extension);
