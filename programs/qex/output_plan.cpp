#include "qex/output_plan.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "qex/commands.h"

namespace {

namespace fs = std::filesystem;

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
        if (input.path != "-" && identify_file(input.path, identity)) plan.inputs.insert(identity);
    }
}

std::string packed_name(const std::string& name) { return name + packed_extensions[0]; }

bool unpacked_name(const std::string& name, std::string& result, std::string& error) {
    if (has_extension(name, {".qexb"})) {
        error = "a batch stream: qex unpack --batch " + name + " -o FOLDER writes its files";
        return false;
    }
    if (!has_extension(name, packed_extensions)) {
        error = "unknown suffix (.qex expected): cannot name the output; give it with -o";
        return false;
    }
    result = name.substr(0, name.size() - packed_extensions[0].size());
    if (!has_extension(result, jpeg_extensions)) result += ".jpg";
    return true;
}

bool plan_output(const output_plan& plan, const input_name& input, bool packing, std::string& output,
                 std::string& error) {
    if (plan.has_output && !plan.into_folder) {
        output = plan.output;
        return true;
    }
    if (!plan.has_output && input.path == "-") {
        output.assign(1, '-');
        return true;
    }
    std::string name = !plan.has_output          ? input.path
                       : input.path == "-"       ? std::string("stdin")
                       : !input.below.empty()    ? input.below
                                                 : fs::path(input.path).filename().string();
    if (packing) {
        name = packed_name(name);
    } else if (!unpacked_name(name, name, error)) {
        return false;
    }
    output = plan.has_output ? (fs::path(plan.output) / name).string() : name;
    return true;
}

namespace {

// True when the file is one this run wrote and nothing changed since.
bool was_written(const output_plan& plan, const file_identity& identity, const struct stat& info) {
    const auto found = plan.written.find(identity);
    return found != plan.written.end() && found->second.tv_sec == info.st_ctim.tv_sec &&
           found->second.tv_nsec == info.st_ctim.tv_nsec;
}

}  // namespace

bool output_folder_possible(const output_plan& plan, std::string& error) {
    struct stat info;
    if (!plan.into_folder || ::stat(plan.output.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
    error = "-o " + plan.output + " is not a folder, and the outputs of several inputs (or of -r) go into one";
    return false;
}

bool output_up_to_date(const output_plan& plan, const std::string& output, const input_name& input) {
    struct stat made;
    struct stat source;
    if (!plan.update || output == "-" || input.path == "-") return false;
    if (::stat(output.c_str(), &made) != 0 || !S_ISREG(made.st_mode)) return false;
    if (::stat(input.path.c_str(), &source) != 0) return false;
    if (was_written(plan, file_identity{made.st_dev, made.st_ino}, made)) return false;
    return made.st_mtim.tv_sec > source.st_mtim.tv_sec ||
           (made.st_mtim.tv_sec == source.st_mtim.tv_sec && made.st_mtim.tv_nsec >= source.st_mtim.tv_nsec);
}

bool output_allowed(const output_plan& plan, const std::string& output, std::string& error) {
    file_identity identity;
    if (output == "-") {
        if (stdout_is_terminal()) {
            error = terminal_output_refusal;
            return false;
        }
        struct stat info;
        if (::fstat(STDOUT_FILENO, &info) == 0 && plan.inputs.count(file_identity{info.st_dev, info.st_ino})) {
            error = "the standard output is an input; it is never overwritten";
            return false;
        }
        return true;
    }
    struct stat info;
    if (identify_file(output, identity, &info)) {
        if (plan.inputs.count(identity)) {
            error = "is an input; it is never overwritten";
            return false;
        }
        if (was_written(plan, identity, info)) {
            error = "was already written by this command";
            return false;
        }
    }
    output_settings settings = settings_for(plan, output, input_facts{});
    return output_possible(output, settings, error);
}

output_settings settings_for(const output_plan& plan, const std::string& output, const input_facts& facts) {
    output_settings settings{};
    settings.replace = plan.force || plan.update;
    settings.into_special = plan.has_output && !plan.into_folder && output == plan.output;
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

bool prepare_output_folder(const output_plan& plan, const std::string& output, std::string& error) {
    if (!plan.into_folder) return true;
    // The folders qex makes below -o DIR (a mirrored tree) are never taken
    // through a symbolic link planted there: each must be a folder itself.
    const fs::path root = fs::path(plan.output);
    fs::path folder = fs::path(output).parent_path();
    const fs::path below = folder.lexically_relative(root);
    fs::path at = root;
    for (const fs::path& part : below) {
        if (part == "." || part.empty()) continue;
        at /= part;
        struct stat info;
        if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            error = escaped_name(at.string()) + " is a symbolic link in the output tree; it is never followed";
            return false;
        }
    }
    return folder.empty() || is_directory(folder.string()) || make_directory(folder.string(), error);
}

void note_written(output_plan& plan, const output_file& output) {
    if (output.way == output_standard) return;
    plan.written[output.identity] = output.changed;
    if (plan.sync && output.way != output_special) plan.folders_to_sync.insert(folder_of_output(output));
}

bool sync_written_folders(output_plan& plan, std::string& error) {
    bool ok = true;
    for (const std::string& folder : plan.folders_to_sync) {
        std::string reason;
        if (!sync_folder(folder, reason)) {
            error = folder + ": " + reason;
            ok = false;
        }
    }
    plan.folders_to_sync.clear();
    return ok;
}
