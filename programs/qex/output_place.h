// Where an output goes, and its folder opened so that no symbolic link
// planted in an output tree is ever followed.
//
// An output's path is a root the user named, followed as any path the user
// gives is (a link there is the user's own), and below it the folders and
// the file name that qex makes: the mirrored tree of -r -o DIR, the name
// beside an input. Each folder below the root is opened relative to the one
// before it with O_NOFOLLOW (and made with mkdirat where missing), and the
// file is looked at, made and linked relative to its folder's descriptor, so
// that a folder swapped for a link while a run goes on is refused, never
// followed: nothing is written outside the tree.
#pragma once
#include <string>
#include <sys/stat.h>

struct output_place {
    std::string path;   // as messages show it: the root, then `below`
    std::string root;   // "" for the working folder
    std::string below;  // the folders and the file's name, separated by '/'
};

// A path the user named as a whole (-o FILE, --batch STREAM, "-"): its
// folder is the root, its name alone is below it.
output_place named_place(const std::string& path);
// A name qex makes below a folder.
output_place place_below(const std::string& root, const std::string& below);
// The file's name: the last part of `below`.
std::string name_in_place(const output_place& place);

// The output's folder, open (O_DIRECTORY), or -1 with the error number
// (ENOENT when a folder on the way is missing) and the message to show; a
// link in the tree is named in it.
struct opened_folder {
    int fd;
    int error_number;
    std::string error;
};

// Opens the root as any path, then each folder below it without following a
// link; with `make`, the missing ones are made (the root too). The caller
// closes the descriptor.
opened_folder open_place_folder(const output_place& place, bool make);

// What is at the place now, found the same way: 0 with its status, or the
// error number (ENOENT: nothing there, or a folder on the way missing) with
// the message. The name itself is followed only with `follow_name`.
int look_at_place(const output_place& place, bool follow_name, struct stat& info, std::string& error);

// Opens the file at the place, never through a link (O_NOFOLLOW is added to
// `flags`); -1 with the message.
int open_in_place(const output_place& place, int flags, std::string& error);

// Syncs the output's folder, so that its name is on the disk; a filesystem
// that cannot sync a folder is no failure.
bool sync_place_folder(const output_place& place, std::string& error);
