// Writing one output file safely. The data goes into an unnamed temporary
// file in the target's directory (O_TMPFILE), which vanishes with the
// process, or, where the filesystem has none, into a named temporary that is
// removed on failure and on SIGINT, SIGTERM and SIGHUP. Once complete it gets
// its permissions and times, is synced, and appears under its name in one
// step that never replaces a file someone else made meanwhile (link, or a
// no-replace rename); only -f replaces, and only a regular file. A device,
// pipe or socket is written into only when the user named it. A symbolic
// link the user named is followed: the file it leads to is the output; one
// at a name qex makes (beside the input, in a folder's tree, a folder of that
// tree included) is never followed nor replaced: the file is made and linked
// relative to its folder, opened as qex/output_place.h says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "qex/file_access.h"
#include "qex/output_place.h"

struct output_settings {
    bool replace;       // -f: an existing regular file may be replaced
    bool into_special;  // the user named this path: write into a device, pipe or socket there
    bool make_folders;  // the folders of the output's place are made where missing (-o DIR)
    bool sync;          // fsync the file before it gets its name (off with --no-sync)
    bool has_mode;
    mode_t mode;  // permission bits; otherwise 0666 less the umask
    // The input's owner and group: both kept when run as root, as gzip,
    // xz and zstd do, the group alone otherwise where the user may give it.
    bool has_owner;
    uid_t owner;
    gid_t group;
    bool has_times;
    struct timespec times[2];  // access and modification time
};

enum output_way : int {
    output_standard,  // the standard output ("-")
    output_special,   // an existing device, pipe or socket, written into
    output_unnamed,   // an O_TMPFILE file, linked into place at the end
    output_named,     // a named temporary beside the target, renamed into place
};

struct output_file {
    int fd;
    output_way way;
    output_place place;     // where it goes: for a link the user named, the file it leads to
    int folder = -1;        // the place's folder while the file is written, or -1
    std::string temporary;  // output_named: its name in the folder
    output_settings settings;
    file_identity identity;  // of the finished file
    struct timespec changed; // its change time once in place: a file that has it still is the one written
    // The failure was in writing or syncing data, or the disk is full or
    // read-only: later outputs would fail the same way, so the run stops.
    bool fatal;
};

// Whether the path can take an output under these settings: nothing there, a
// regular file with `replace`, or a device, pipe or socket with
// `into_special`. False with the reason (e.g. "exists (use -f to overwrite
// it)").
bool output_possible(const output_place& place, const output_settings& settings, std::string& error);
// The same for what look_at_place found there: `found` 0 with its status in
// `info`, ENOENT for nothing, or another error number with `error` set.
bool output_possible_over(int found, const struct stat& info, const output_settings& settings, std::string& error);

bool open_output(output_file& output, const output_place& place, const output_settings& settings, std::string& error);
bool write_to_output(output_file& output, const uint8_t* data, size_t size, std::string& error);
// Gives the file its mode and times, syncs it and puts it under its name.
// On failure nothing is left behind. The name is on the disk once its folder
// is synced (sync_place_folder); a run does that once per folder, at its end.
bool finish_output(output_file& output, std::string& error);
// Drops an unfinished file.
void abandon_output(output_file& output);

// Opens, writes and finishes in one go.
bool write_output_file(output_file& output, const output_place& place, const output_settings& settings,
                       const uint8_t* data, size_t size, std::string& error);

// The path of the folder the output's name is in.
std::string folder_of_output(const output_file& output);

// The mode a new file gets without one given: 0666 less the umask.
mode_t default_file_mode();
