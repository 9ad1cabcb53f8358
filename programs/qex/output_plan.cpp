/*
 * Decides the name and place of each input's output, whether it may be written, and with which
 * settings. start_output_plan records the run's inputs by device and inode; plan_output then names
 * an output, output_up_to_date may skip it, and output_allowed checks it against the inputs and
 * the files already written. Once an output is finished, note_written adds it to the plan, which
 * later checks and sync_written_folders rely on. The plan's sets are changed without a lock.
 */
#include "qex/output_plan.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "qex/commands.h"

namespace {

namespace fs = std::filesystem;

// A single plain input with "-o out", where out is no folder yet, means a file; "-o out/" means a
// folder. An input with a `below` was found inside a folder, so its output needs a folder even
// when it is the only one.
bool names_a_folder(const command_options& options, const std::vector<input_name>& inputs) {
    if (!options.has_output || options.output == "-") return false;
    if (inputs.size() > 1 || is_directory(options.output) || options.output.back() == '/') return true;
    for (const input_name& input : inputs) {
        if (!input.below.empty()) return true;
    }
    return false;
}

}  // namespace

void start_output_plan(output_plan& plan, const command_options& options, const std::vector<input_name>& inputs) {
    plan.force = options.force;
    plan.update = options.update;
    plan.sync = !options.no_sync;
    plan.has_output = options.has_output;
    plan.output = options.output;
    plan.into_folder = names_a_folder(options, inputs);
    plan.inputs.clear();
    plan.written.clear();
    plan.folders_to_sync.clear();
    for (const input_name& input : inputs) {
        file_identity identity;
        // An input that cannot be identified is left out without an error here. Going by identity
        // rather than path means that a hard link to an input is recognised too.
        if (input.path != "-" && identify_file(input.path, identity)) plan.inputs.insert(identity);
    }
}

std::string packed_name(const std::string& name) { return name + packed_extensions[0]; }

// `name` and `result` may be the same string, as in plan_output, so `name` must not be read once
// `result` is assigned.
bool unpacked_name(const std::string& name, std::string& result, std::string& error) {
    // Tested first, since ".qexb" would otherwise end in the general message about an unknown
    // suffix.
    if (has_extension(name, {".qexb"})) {
        error = "a batch stream: qex unpack --batch " + name + " -o FOLDER writes its files";
        return false;
    }
    if (!has_extension(name, packed_extensions)) {
        error = "unknown suffix (.qex expected): cannot name the output; give it with -o";
        return false;
    }
    // "a.jpg.qex" becomes "a.jpg", while "scan.qex" becomes "scan" and then "scan.jpg". The cut
    // uses the length of the first packed extension, so others in that list would have to be
    // equally long.
    result = name.substr(0, name.size() - packed_extensions[0].size());
    if (!has_extension(result, jpeg_extensions)) result += ".jpg";
    return true;
}

bool plan_output(const output_plan& plan, const input_name& input, bool packing, output_place& output,
                 std::string& error) {
    if (plan.has_output && !plan.into_folder) {
        output = named_place(plan.output);
        return true;
    }
    if (!plan.has_output && input.path == "-") {
        output = named_place("-");
        return true;
    }
    // Without -o the whole path is kept, so the output lands beside its input. Into a folder goes
    // the part below the walked folder, or the bare file name; a packed standard input becomes
    // "stdin.qex".
    std::string name = !plan.has_output          ? input.path
                       : input.path == "-"       ? std::string("stdin")
                       : !input.below.empty()    ? input.below
                                                 : fs::path(input.path).filename().string();
    if (packing) {
        name = packed_name(name);
    } else if (!unpacked_name(name, name, error)) {
        return false;
    }
    if (plan.has_output) {
        output = place_below(plan.output, name);
        return true;
    }
    // Beside the input. For a file -r found, the folder walked is the root:
    // the name changes only at its end, so it keeps the folders below.
    const size_t root_size = input.path.size() - input.below.size();
    const bool below_root = !input.below.empty() && input.path.size() > input.below.size() &&
                            input.path.compare(root_size, std::string::npos, input.below) == 0;
    output = below_root ? output_place{name, input.path.substr(0, root_size), name.substr(root_size)}
                        : named_place(name);
    return true;
}

namespace {

// True when the user named this output as it is (-o FILE): a link there is
// followed, and a device, pipe or socket written into.
bool named_by_user(const output_plan& plan, const output_place& output) {
    return plan.has_output && !plan.into_folder && output.path == plan.output;
}

// True when the file is one this run wrote and nothing changed since.
bool was_written(const output_plan& plan, const file_identity& identity, const struct stat& info) {
    // A later write, chmod or rename alters the change time, so a file touched since no longer
    // counts as this run's own.
    const auto found = plan.written.find(identity);
    return found != plan.written.end() && found->second.tv_sec == info.st_ctim.tv_sec &&
           found->second.tv_nsec == info.st_ctim.tv_nsec;
}

}  // namespace

bool output_folder_possible(const output_plan& plan, std::string& error) {
    struct stat info;
    // A missing folder passes, because settings_for asks for it to be made when the first output
    // is opened.
    if (!plan.into_folder || ::stat(plan.output.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
    error = "-o " + plan.output + " is not a folder, and the outputs of several inputs (or of -r) go into one";
    return false;
}

bool output_up_to_date(const output_plan& plan, const output_place& output, const input_name& input) {
    struct stat made;
    struct stat source;
    std::string unused;
    if (!plan.update || output.path == "-" || input.path == "-") return false;
    if (look_at_place(output, named_by_user(plan, output), made, unused) != 0 || !S_ISREG(made.st_mode)) return false;
    if (::stat(input.path.c_str(), &source) != 0) return false;
    // When two inputs lead to the same name, the second must not be skipped as up to date;
    // returning false lets output_allowed report the clash.
    if (was_written(plan, file_identity{made.st_dev, made.st_ino}, made)) return false;
    // Equal times count as up to date: for a source at 100.5 s, an output at 100.5 s is skipped
    // and one at 100.4 s is made again.
    return made.st_mtim.tv_sec > source.st_mtim.tv_sec ||
           (made.st_mtim.tv_sec == source.st_mtim.tv_sec && made.st_mtim.tv_nsec >= source.st_mtim.tv_nsec);
}

bool output_allowed(const output_plan& plan, const output_place& output, std::string& error) {
    if (output.path == "-") {
        if (stdout_is_terminal()) {
            error = terminal_output_refusal;
            return false;
        }
        struct stat info;
        // Catches a standard output redirected to one of the inputs.
        if (::fstat(STDOUT_FILENO, &info) == 0 && plan.inputs.count(file_identity{info.st_dev, info.st_ino})) {
            error = "the standard output is an input; it is never overwritten";
            return false;
        }
        return true;
    }
    const output_settings settings = settings_for(plan, output, input_facts{});
    if (output.path.empty()) return output_possible(output, settings, error);
    struct stat info{};
    // into_special also decides whether a link at the name is followed, so the identity compared
    // below is that of the file that would really be written.
    const int found = look_at_place(output, settings.into_special, info, error);
    if (found == 0) {
        const file_identity identity{info.st_dev, info.st_ino};
        // Both identity checks come before output_possible_over, so -f cannot lift them.
        if (plan.inputs.count(identity)) {
            error = "is an input; it is never overwritten";
            return false;
        }
        if (was_written(plan, identity, info)) {
            error = "was already written by this command";
            return false;
        }
    }
    return output_possible_over(found, info, settings, error);
}

output_settings settings_for(const output_plan& plan, const output_place& output, const input_facts& facts) {
    // Everything starts at false or zero, so facts that came from no file leave mode, owner and
    // times unset.
    output_settings settings{};
    settings.replace = plan.force || plan.update;
    settings.into_special = named_by_user(plan, output);
    settings.make_folders = plan.into_folder;
    settings.sync = plan.sync;
    if (facts.from_file) {
        settings.has_mode = true;
        settings.mode = facts.mode;
        settings.has_times = true;
        settings.times[0] = facts.access_time;
        settings.times[1] = facts.modification_time;
        settings.has_owner = true;
        settings.owner = facts.owner;
        settings.group = facts.group;
    }
    return settings;
}

void note_written(output_plan& plan, const output_file& output) {
    // Call this after finish_output has succeeded, since identity and change time describe the
    // file in place.
    if (output.way == output_standard) return;
    plan.written[output.identity] = output.changed;
    // emplace keeps the first place for each folder, so a hundred outputs in one folder cost one
    // sync. A special file gained no new name, so its folder needs none.
    if (plan.sync && output.way != output_special) plan.folders_to_sync.emplace(folder_of_output(output), output.place);
}

bool sync_written_folders(output_plan& plan, std::string& error) {
    bool ok = true;
    // A failure does not stop the loop, so the remaining folders are still synced; with several
    // failures `error` holds the last one met.
    for (const auto& [folder, place] : plan.folders_to_sync) {
        std::string reason;
        if (!sync_place_folder(place, reason)) {
            error = folder + ": " + reason;
            ok = false;
        }
    }
    plan.folders_to_sync.clear();
    return ok;
}
