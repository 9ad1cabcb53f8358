/*
 * Turns the argument list into a command, its options and its inputs, and settles the thread count
 * and memory limit from options and environment. Parsing is driven by one table: parse_long and
 * parse_short look up a row and hand it to apply, which stores the value and remembers the row.
 * Once the words have settled the command, the remembered rows are checked against it, then the
 * combination of options and inputs. The functions for threads, memory and standard output expect
 * the finished options. Errors come back as false with a text, and nothing is printed here.
 */
#include "qex/command_line.h"

#include <cstdlib>
#include <cstring>

#include "qex/file_access.h"
#include "base/helper_pool.h"
#include "base/memory_limit.h"

#include "qex.h"

namespace {

// Takes whole names in lower case, with no abbreviations as long options have. command_none is no
// error by itself: the caller may take the word for a file name.
command_kind command_named(const std::string& name) {
    if (name == "pack") return command_pack;
    if (name == "unpack") return command_unpack;
    if (name == "verify") return command_verify;
    if (name == "info") return command_info;
    if (name == "list") return command_list;
    return command_none;
}

enum option_id : int {
    option_output,
    option_batch,
    option_recursive,
    option_force,
    option_update,
    option_stdout,
    option_keep,
    option_remove,
    option_verbose,
    option_quiet,
    option_no_sync,
    option_salvage,
    option_container,
    option_threads,
    option_memory_limit,
    option_level,        // --level N
    option_level_digit,  // -1 ... -9, the level its letter names
    option_json,
    option_list,  // -l: the list command
    option_test,  // -t: the verify command
    option_decompress,
    option_help,
    option_version,
};

// Which commands take an option.
constexpr unsigned for_pack = 1u << command_pack;
constexpr unsigned for_unpack = 1u << command_unpack;
constexpr unsigned for_verify = 1u << command_verify;
constexpr unsigned for_info = 1u << command_info;
constexpr unsigned for_list = 1u << command_list;
constexpr unsigned for_stream = 1u << command_stream;
// Each command has the bit at its enum value: pack is 1 and gives 2, stream is 6 and gives 64, and
// the six together make 126. command_none has no bit, so it has to become command_stream before a
// mask is tested.
constexpr unsigned for_all = for_pack | for_unpack | for_verify | for_info | for_list | for_stream;

// One row of the option table. An empty long_name marks a short form only, and several rows may
// share an id, as the nine digits do. belongs is empty where commands is for_all, since the check
// that would print it cannot fail there.
struct option_rule {
    option_id id;
    const char* long_name;
    char letter;  // 0: long form only
    bool takes_value;
    unsigned commands;
    const char* belongs;  // for the error when given to another command
};

// A new option needs a row here and a case in apply. A new long name can also make an abbreviation
// ambiguous that worked before: --li means list as long as no other name starts that way, while
// --l already fits both level and list.
constexpr option_rule option_rules[] = {
    {option_output, "output", 'o', true, for_pack | for_unpack | for_stream, "pack, unpack and qex without a command"},
    {option_batch, "batch", 0, true, for_pack | for_unpack | for_verify | for_info | for_list, "the commands"},
    {option_recursive, "recursive", 'r', false, for_pack | for_unpack | for_verify | for_info | for_list, "the commands"},
    {option_force, "force", 'f', false, for_pack | for_unpack | for_stream, "pack, unpack and qex without a command"},
    {option_update, "update", 'u', false, for_pack | for_unpack, "pack and unpack"},
    {option_stdout, "stdout", 'c', false, for_pack | for_unpack | for_stream, "pack, unpack and qex without a command"},
    {option_keep, "keep", 'k', false, for_pack | for_unpack | for_stream, "pack, unpack and qex without a command"},
    {option_remove, "rm", 0, false, for_pack | for_unpack, "pack and unpack"},
    {option_verbose, "verbose", 'v', false, for_all, ""},
    {option_quiet, "quiet", 'q', false, for_all, ""},
    {option_no_sync, "no-sync", 0, false, for_pack | for_unpack | for_stream, "pack, unpack and qex without a command"},
    {option_salvage, "salvage", 0, false, for_unpack, "unpack"},
    {option_container, "container", 0, false, for_pack, "pack"},
    {option_threads, "threads", 'T', true, for_all, ""},
    {option_memory_limit, "memory-limit", 'M', true, for_all, ""},
    {option_level, "level", 0, true, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '1', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '2', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '3', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '4', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '5', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '6', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '7', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '8', false, for_pack | for_stream, "pack and qex without a command"},
    {option_level_digit, "", '9', false, for_pack | for_stream, "pack and qex without a command"},
    {option_json, "json", 0, false, for_info | for_list, "info and list"},
    {option_list, "list", 'l', false, for_all, ""},
    {option_test, "test", 't', false, for_all, ""},
    {option_decompress, "decompress", 'd', false, for_stream, "qex without a command (qex -d)"},
    {option_help, "help", 'h', false, for_all, ""},
    {option_version, "version", 'V', false, for_all, ""},
};

const option_rule* rule_for_letter(char letter) {
    for (const option_rule& rule : option_rules) {
        if (rule.letter && rule.letter == letter) return &rule;
    }
    return nullptr;
}

// The long option named exactly, or the only one the name abbreviates.
const option_rule* rule_for_name(const std::string& name, std::string& error) {
    const option_rule* found = nullptr;
    int candidates = 0;
    for (const option_rule& rule : option_rules) {
        if (!*rule.long_name) continue;  // a short form only
        // An exact name wins at once; otherwise the scan runs through the whole table so that a
        // second candidate is noticed. --verb finds verbose, while --ver counts verbose and
        // version and is refused.
        if (name == rule.long_name) return &rule;
        // "--=x" leaves an empty name, and comparing 0 characters would match each long name. This
        // test makes it an unknown option and not an ambiguous one.
        if (!name.empty() && std::strncmp(rule.long_name, name.c_str(), name.size()) == 0) {
            found = &rule;
            ++candidates;
        }
    }
    if (candidates == 1) return found;
    error = candidates ? "option '--" + name + "' is ambiguous" : "unknown option '--" + name + "'";
    return nullptr;
}

const char* const thread_count_rule = "a number of threads from 0 to 256 (0: one per core the process may run on)";
const char* const memory_size_rule =
    "a size: bytes, or a number with K, M or G (or KiB, MB, ..., any case), or a percentage of the memory "
    "(e.g. 50%)";

bool read_thread_count(const char* text, int32_t& threads) {
    // Shuts out the empty text and the leading spaces and signs that strtol would accept.
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    long count = std::strtol(text, &end, 10);
    // "256" passes, "257" and "8x" do not. A number too large for long comes back as LONG_MAX and
    // fails the same comparison. threads keeps its old value on failure.
    if (*end != 0 || count > max_threads) return false;
    threads = int32_t(count);
    return true;
}

// What the option parsers share during one parse. options and error refer to the caller's objects,
// so changes show there at once; given holds pointers to rows of the constant table, which stay
// valid.
struct parse_state {
    command_options& options;
    std::vector<const option_rule*> given;  // to check against the command at the end
    std::string& error;
    // -l names the list command, -t the verify command (as zstd -l and
    // zstd -t); command_none without them.
    command_kind implied;
};

// Stores one option after its row and value have been found. shown is the spelling used in
// messages, such as -o or --output. Whether the option suits the command is left for later,
// because the command may still follow on the line.
bool apply(parse_state& state, const option_rule& rule, const std::string& shown, const std::string& value) {
    command_options& options = state.options;
    state.given.push_back(&rule);
    if (rule.takes_value && value.empty()) {
        state.error = "option " + shown + " needs a file name, not an empty one";
        return false;
    }
    switch (rule.id) {
        case option_output:
        case option_stdout:
            // -c is stored as -o with the file "-", so both share one slot and a second of either
            // is refused. The stored value only picks the message: -c after -o - repeats the same
            // wish, -c after -o a.qex is a second output.
            if (options.has_output) {
                state.error = options.output == "-" && (rule.id == option_stdout || value == "-")
                                  ? "-c and -o - are the same; give one"
                                  : "option -o (or -c) is given twice";
                return false;
            }
            options.output = rule.id == option_stdout ? "-" : value;
            options.has_output = true;
            break;
        case option_batch:
            if (options.has_batch) {
                state.error = "option --batch is given twice";
                return false;
            }
            options.batch = value;
            options.has_batch = true;
            break;
        case option_recursive: options.recursive = true; break;
        case option_force: options.force = true; break;
        case option_update: options.update = true; break;
        // -k and --rm write the same field, so the later one on the line counts. -v and -q
        // likewise clear each other.
        case option_keep: options.remove_inputs = false; break;
        case option_remove: options.remove_inputs = true; break;
        case option_verbose: options.verbose = true, options.quiet = false; break;
        case option_quiet: options.quiet = true, options.verbose = false; break;
        case option_no_sync: options.no_sync = true; break;
        case option_salvage: options.salvage = true; break;
        case option_container: options.container = true; break;
        case option_threads:
            if (!read_thread_count(value.c_str(), options.threads)) {
                state.error = "option " + shown + " takes " + thread_count_rule + ", not '" + value + "'";
                return false;
            }
            // Kept apart from the number because 0 is a real answer: -T 0 asks for one thread per
            // core and still overrides QEX_THREADS.
            options.has_threads = true;
            break;
        case option_memory_limit:
            if (!parse_memory_size(value.c_str(), options.memory_limit)) {
                state.error = "option " + shown + " takes " + memory_size_rule + ", not '" + value + "'";
                return false;
            }
            options.has_memory_limit = true;
            break;
        case option_level: {
            char* end = nullptr;
            long level = std::strtol(value.c_str(), &end, 10);
            // "5x" fails because end stops at the x, and "x" because strtol then leaves end at the
            // start of the text. The range is tested on the long, before the cast to int32_t could
            // change the value.
            if (*end != 0 || level < QEX_LEVEL_MIN || level > QEX_LEVEL_MAX) {
                state.error = "option " + shown + " takes a level from " + std::to_string(QEX_LEVEL_MIN) + " to " +
                              std::to_string(QEX_LEVEL_MAX);
                return false;
            }
            options.level = int32_t(level);
            break;
        }
        // shown is "-5" for the digit 5, so its second character gives '5' - '0' = 5. --level
        // writes the same field, and the last one given counts.
        case option_level_digit: options.level = int32_t(shown[1] - '0'); break;
        case option_json: options.json = true; break;
        case option_list:
        case option_test: {
            const command_kind command = rule.id == option_list ? command_list : command_verify;
            // Repeating -l is accepted, -l together with -t is not. The command waits in implied
            // and not in options, since the first word still has to be compared with it.
            if (state.implied != command_none && state.implied != command) {
                state.error = "-l and -t name two commands; give one";
                return false;
            }
            state.implied = command;
            break;
        }
        case option_decompress: options.decompress = true; break;
        case option_help: options.help = true; break;
        case option_version: options.version = true; break;
    }
    return true;
}

// "--name", "--name=value" or "--name value".
bool parse_long(parse_state& state, const std::string& argument, int& i, int argc, char** argv) {
    // The first = ends the name and later ones belong to the value. In --output=a=b it is at 8, so
    // the name is the 6 characters from position 2 and the value is "a=b".
    size_t equals = argument.find('=');
    std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const option_rule* rule = rule_for_name(name, state.error);
    if (!rule) return false;
    // Built from the table row, so messages show the full name even where an abbreviation was
    // typed.
    std::string shown = std::string("--") + rule->long_name;
    if (!rule->takes_value) {
        if (equals != std::string::npos) {
            state.error = "option " + shown + " takes no value";
            return false;
        }
        return apply(state, *rule, shown, "");
    }
    if (equals != std::string::npos) return apply(state, *rule, shown, argument.substr(equals + 1));
    if (i + 1 >= argc) {
        state.error = "option " + shown + " needs a value";
        return false;
    }
    // i is the loop counter of parse_command_line; moving it on keeps the value from being read
    // again as a word or an option. The value is taken as it stands, even with a leading dash, so
    // --output - works.
    return apply(state, *rule, shown, argv[++i]);
}

// "-rfv", "-ofile", "-fo file".
bool parse_short(parse_state& state, const std::string& argument, int& i, int argc, char** argv) {
    // Letters without a value are applied one by one; the first that takes a value claims the rest
    // of the argument or, at its end, the next one. -fofile sets force and then the output "file",
    // while in -of the f is the file name.
    for (size_t j = 1; j < argument.size(); ++j) {
        const option_rule* rule = rule_for_letter(argument[j]);
        std::string shown = std::string("-") + argument[j];
        if (!rule) {
            state.error = "unknown option " + shown;
            return false;
        }
        if (!rule->takes_value) {
            if (!apply(state, *rule, shown, "")) return false;
            continue;
        }
        if (j + 1 < argument.size()) return apply(state, *rule, shown, argument.substr(j + 1));
        if (i + 1 >= argc) {
            state.error = "option " + shown + " needs a value";
            return false;
        }
        return apply(state, *rule, shown, argv[++i]);
    }
    return true;
}

// --rm removes an input once its own output file is final: not with one
// output for several inputs, nor where nothing is synced.
bool check_removal(const command_options& options, std::string& error) {
    if (!options.remove_inputs) return true;
    // The order decides which message appears. A lone "-" without -o is already caught as writing
    // to the standard output; the loop at the end finds "-" beside named files or together with
    // -o.
    if (options.has_batch) {
        error = "--rm removes each input once its own output file is written; a batch stream holds no names, so "
                "not with --batch";
    } else if (writes_standard_output(options)) {
        error = "--rm removes each input once its own output file is written, not with the standard output";
    } else if (options.no_sync) {
        error = "--rm removes each input only once its output is on the disk, not with --no-sync";
    } else {
        for (const std::string& input : options.inputs) {
            if (input == "-") {
                error = "--rm removes input files; the standard input is none";
                return false;
            }
        }
        return true;
    }
    return false;
}

// The stream mode: the standard input when no file is named (not a
// terminal), -o for one input only, no --rm.
bool check_stream(command_options& options, std::string& error) {
    if (options.remove_inputs) {
        error = "--rm belongs to pack and unpack";
        return false;
    }
    if (options.inputs.empty()) {
        if (stdin_is_terminal()) {
            error = "no input files (and the standard input is a terminal); qex --help tells the commands";
            return false;
        }
        // Stored and not just implied, so that writes_standard_output finds it and a plain qex
        // between two pipes counts as writing to the standard output.
        options.inputs.push_back("-");
    }
    if (options.has_output && options.output != "-" && options.inputs.size() > 1) {
        error = "-o names the output of one input; with several, each gets its own (FILE.qex) or -c joins them";
        return false;
    }
    int standard_inputs = 0;
    // Each comparison adds 0 or 1. A second "-" would find the input already used up, so more than
    // one is refused.
    for (const std::string& input : options.inputs) standard_inputs += input == "-";
    if (standard_inputs > 1) {
        error = "the standard input (-) can be read only once";
        return false;
    }
    return true;
}

// Runs last, when the command is settled and each option is known to suit it. It can also add to
// options.inputs, so the list is complete only after it has returned true.
bool check_combination(command_options& options, std::string& error) {
    if (options.command == command_stream) return check_stream(options, error);
    if (options.command == command_pack && options.has_batch && options.has_output) {
        error = "pack takes either -o (or -c) or --batch, not both";
        return false;
    }
    if (options.update && options.has_batch) {
        error = "-u skips outputs that are up to date; a batch stream is written whole, so not with --batch";
        return false;
    }
    if (options.command == command_unpack && options.has_batch) {
        if (!options.inputs.empty()) {
            error = "unpack --batch reads its packed files from the batch stream; give no other files";
            return false;
        }
        if (!options.has_output) {
            error = "unpack --batch needs -o FOLDER, or -o - (or -c) for a batch stream of JPEG files";
            return false;
        }
        // Returns here with an empty input list, as the packed files come from options.batch;
        // going on would add "-" as an input.
        return check_removal(options, error);
    }
    const bool inspecting =
        options.command == command_verify || options.command == command_info || options.command == command_list;
    // verify, info and list read the stream of --batch before the files named.
    if (inspecting && options.has_batch) options.inputs.insert(options.inputs.begin(), options.batch);
    // A batch to inspect is in the list by now, so verify --batch FILE alone does not turn to the
    // standard input. For pack, --batch names the output and does not count as an input.
    if (options.inputs.empty()) {
        // No file named: the standard input, as zstd and xz take it, unless
        // it is a terminal.
        if (stdin_is_terminal()) {
            error = "no input files (and the standard input is a terminal)";
            return false;
        }
        options.inputs.push_back("-");
    }
    int standard_inputs = 0;
    // A "-" that came from --batch was inserted above and counts too: verify --batch - - makes two
    // and is refused.
    for (const std::string& input : options.inputs) standard_inputs += input == "-";
    if (standard_inputs > 1 || (standard_inputs && options.has_batch && options.batch == "-" &&
                                options.command == command_unpack)) {
        error = "the standard input (-) can be read only once";
        return false;
    }
    return check_removal(options, error);
}

}  // namespace

// Goes through the arguments once, applying options and collecting words, and only then lets the
// words settle the command and the inputs. Options may therefore stand before, between or after
// the words. options is reset at the start and can be partly filled when the result is false.
bool parse_command_line(int argc, char** argv, command_options& options, std::string& error) {
    options = command_options{};
    options.level = QEX_LEVEL_DEFAULT;
    parse_state state{options, {}, error, command_none};
    bool options_ended = false;
    std::vector<std::string> words;  // the arguments that are no options, in order
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // A lone "-" is one character long and stays a word, the name of the standard input. After
        // "--" words with a leading dash are kept too, but the first word can still name a
        // command.
        bool is_option = !options_ended && argument.size() > 1 && argument[0] == '-';
        if (!is_option) {
            words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        bool ok = argument.compare(0, 2, "--") == 0 ? parse_long(state, argument, i, argc, argv)
                                                   : parse_short(state, argument, i, argc, argv);
        if (!ok) {
            // The usage hint names the command given before the mistake.
            if (!words.empty()) options.command = command_named(words[0]);
            return false;
        }
    }
    // The first word names the command ("qex help" and "qex help COMMAND"
    // show the help); with -l (-t), the words are files ("qex -l a.qex", as
    // zstd -l takes them), after an optional "list" ("verify").
    size_t first_input = 0;
    const bool implied = state.implied != command_none;
    if (implied && !words.empty() && command_named(words[0]) != command_none) {
        // qex -l list a.qex and qex -l a.qex mean the same. The word is judged by its name alone,
        // so qex -l pack is refused even for a file called pack; ./pack names the file.
        if (command_named(words[0]) != state.implied) {
            error = state.implied == command_list
                        ? "-l lists files; it takes no other command than list (not " + words[0] + ")"
                        : "-t tests files; it takes no other command than verify (not " + words[0] + ")";
            return false;
        }
        first_input = 1;
    }
    if (!implied && !words.empty()) {
        first_input = 1;
        if (words[0] == "help") {
            options.help = true;
            if (words.size() > 2) {
                error = "unknown command '" + words[2] + "'";
                return false;
            }
            if (words.size() == 2) {
                first_input = 2;
                // "stream" is a name for the help only. command_named does not know it, so qex
                // stream takes it as a file.
                options.command = words[1] == "stream" ? command_stream : command_named(words[1]);
                if (options.command == command_none) {
                    error = "unknown command '" + words[1] + "'";
                    return false;
                }
            }
        } else {
            options.command = command_named(words[0]);
            // A word that names no command is a file of the stream mode
            // (qex FILE, as zstd FILE).
            if (options.command == command_none) first_input = 0;
        }
    }
    // first_input counts the leading words already used: 0 for qex a.jpg, 1 for qex pack a.jpg, 2
    // for qex help pack. It does not exceed the number of words, so the range is valid even when
    // empty.
    options.inputs.assign(words.begin() + long(first_input), words.end());
    // -l is the list command, as zstd -l and xz -l list; -t the verify
    // command, as zstd -t and xz -t test.
    if (implied) options.command = state.implied;
    // Leaves before the checks, so help and version work beside options that do not fit and
    // without inputs. command_none is still in place here, which keeps qex --help distinct from
    // help on one command.
    if (options.help || options.version) return true;
    if (options.command == command_none) options.command = command_stream;
    for (const option_rule* rule : state.given) {
        // For qex info -f, the mask of -f is 2 + 4 + 64 = 70 and info has the bit 16; they share
        // none, so -f is refused. The first misfit in the order given is the one reported.
        if (!(rule->commands & (1u << options.command))) {
            error = std::string(rule->letter ? std::string("-") + rule->letter : "--" + std::string(rule->long_name)) +
                    " belongs to " + rule->belongs;
            return false;
        }
    }
    return check_combination(options, error);
}

// With -T given, the environment is not consulted, even for -T 0. A QEX_THREADS that does not read
// counts as 0 here without a message, because take_environment is the place that reports it.
int32_t thread_count(const command_options& options) {
    int32_t threads = 0;
    if (options.has_threads) {
        threads = options.threads;
    } else if (const char* text = std::getenv("QEX_THREADS")) {
        if (!read_thread_count(text, threads)) threads = 0;
    }
    if (threads > 0) return threads;
    const int32_t cores = available_cores();
    // The same ceiling as for a number given by hand: 300 cores give 256 threads.
    return cores < max_threads ? cores : max_threads;
}

bool take_environment(const command_options& options, std::string& error) {
    int32_t threads = 0;
    const char* text = std::getenv("QEX_THREADS");
    // Checked even when -T overrides it, so a bad value is an error either way; QEX_MEMORY_LIMIT
    // is treated alike. An empty variable counts as not set.
    if (text && *text && !read_thread_count(text, threads)) {
        error = std::string("QEX_THREADS='") + text + "' is not " + thread_count_rule;
        return false;
    }
    size_t limit = 0;
    text = std::getenv("QEX_MEMORY_LIMIT");
    if (text && *text && !parse_memory_size(text, limit)) {
        error = std::string("QEX_MEMORY_LIMIT='") + text + "' is not " + memory_size_rule;
        return false;
    }
    if (options.has_memory_limit) limit = options.memory_limit;
    // 0 stands for no limit given and selects the default. A 0 from -M does so too, and does not
    // bring back QEX_MEMORY_LIMIT, whose value it has replaced by then.
    set_memory_limit(limit ? limit : default_memory_limit());
    return true;
}

// Needs the command and the inputs settled. has_batch is tested twice because --batch is the
// output of pack but the input of unpack, where -o decides first. Without either, a list of
// nothing but "-" gives true; one named file, or an empty list, gives false.
bool writes_standard_output(const command_options& options) {
    if (options.command == command_pack && options.has_batch) return options.batch == "-";
    if (options.command != command_pack && options.command != command_unpack && options.command != command_stream) {
        return false;
    }
    if (options.has_output) return options.output == "-";
    if (options.has_batch) return false;
    for (const std::string& input : options.inputs) {
        if (input != "-") return false;
    }
    return !options.inputs.empty();
}

const char* command_name(command_kind command) {
    switch (command) {
        case command_pack: return "qex pack";
        case command_unpack: return "qex unpack";
        case command_verify: return "qex verify";
        case command_info: return "qex info";
        case command_list: return "qex list";
        // Neither has a command word to show, so both end at the plain program name below.
        case command_stream:
        case command_none: break;
    }
    return "qex";
}
