// Where a run's outputs go, and what keeps a run from writing over its own
// inputs or its own earlier outputs. Every input is examined once up front
// and outputs are looked up by identity, so a run is linear in its files.
//
// Names: pack keeps the whole name (IMG.JPG gives IMG.JPG.qex), unpack takes
// ".qex" off again (a name left without a JPEG extension gets ".jpg"). With
// -o naming a folder (several inputs, -r on a folder, an existing folder, or
// a trailing /) the outputs go into it, and the files found in a named
// folder keep their place below it (-r -o DIR mirrors the tree).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qex/command_line.h"
#include "qex/file_access.h"
#include "qex/file_list.h"
#include "qex/output_file.h"

struct output_plan {
    bool force;
    bool update;  // -u: outputs up to date are skipped, older ones replaced
    bool sync;
    bool has_output;
    std::string output;  // -o
    bool into_folder;    // -o names a folder
    std::unordered_set<file_identity, file_identity_hash> inputs;
    // The files written, with their change times once in place: an inode
    // that another program freed and the system gave a new file is not
    // taken for one of them.
    std::unordered_map<file_identity, struct timespec, file_identity_hash> written;
    // The folders of the outputs written, by path: an output's place in each.
    std::unordered_map<std::string, output_place> folders_to_sync;
};

void start_output_plan(output_plan& plan, const command_options& options, const std::vector<input_name>& inputs);

// The name pack gives the packed file of `name`, and the name unpack gives
// the JPEG file of a packed `name` (false with the reason when it does not
// end in .qex).
std::string packed_name(const std::string& name);
bool unpacked_name(const std::string& name, std::string& result, std::string& error);

// The output of one input ("-" for the standard output). Its root is the
// folder the user named: -o DIR, the folder -r walked (the outputs beside
// the files found in it), or the folder of a path given. False with the
// reason.
bool plan_output(const output_plan& plan, const input_name& input, bool packing, output_place& output,
                 std::string& error);

// False with a usage error when -o names a folder (several inputs, -r) but
// PATH is something else that exists (e.g. -o /dev/null): one error, not
// one per file.
bool output_folder_possible(const output_plan& plan, std::string& error);

// With -u: whether `output` exists, as a regular file whose modification
// time is at least the input's (an output gets its input's time, so one
// that came from this input unchanged is up to date); the file is then
// skipped. The standard input has no time.
bool output_up_to_date(const output_plan& plan, const output_place& output, const input_name& input);

// Whether this run may write `output`: no input, not written earlier in the
// run, not a terminal, and possible under the run's settings (see
// output_possible). False with the reason.
bool output_allowed(const output_plan& plan, const output_place& output, std::string& error);

// The settings for writing `output`: the run's -f (or -u, which replaces
// what it did not skip) and sync, the folders made when -o names a folder,
// and the input's permissions, owner and times when it came from a file.
output_settings settings_for(const output_plan& plan, const output_place& output, const input_facts& facts);

void note_written(output_plan& plan, const output_file& output);

// Syncs the folders of the outputs written, so that their names are on the
// disk (nothing with --no-sync). False with "FOLDER: reason" on failure.
bool sync_written_folders(output_plan& plan, std::string& error);
