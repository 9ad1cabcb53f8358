/*
 * Turns the argument list into a command_options record, or into one error message.
 * parse_command_line walks the arguments once, offering each option to take_value and then to the
 * flag helpers, and taking the bare words as the command and its inputs. Checks that depend on
 * several options together come after the walk, so options may stand in any order. The help
 * printers work apart from the parser and write fixed text to the stream they are given.
 */
#include "cli/command_line.h"

#include <cstring>

namespace {

// Names must match exactly, in lower case. command_none stands for an unknown name, which the
// parser turns into its error.
command_kind command_named(const std::string& name) {
    if (name == "pack") return command_pack;
    if (name == "unpack") return command_unpack;
    if (name == "verify") return command_verify;
    if (name == "info") return command_info;
    return command_none;
}

// An option that takes a value: "-o X", "-oX", "--output X", "--output=X".
bool take_value(const std::string& argument, const char* long_name, char short_name, int& i, int argc, char** argv,
                std::string& value, bool& matched, std::string& error) {
    // Two results are kept apart: the return value is false just when the option's value is
    // missing, while matched tells whether the argument was this option at all. An argument that
    // belongs to another option gives true with matched false.
    matched = false;
    std::string long_form = std::string("--") + long_name;
    // A short_name of 0 means the option has a long form only.
    if (argument == long_form || (short_name && argument == std::string("-") + short_name)) {
        matched = true;
        if (i + 1 >= argc) {
            error = "option " + argument + " needs a value";
            return false;
        }
        // Moves the caller's index too, so its loop does not see the value as an argument. The
        // value may begin with a dash, which is what lets "-o -" name the standard output.
        value = argv[++i];
        return true;
    }
    // The comparison includes the equals sign: for "--output=a.qex" it covers 9 characters and the
    // value is "a.qex". "--output=" matches with an empty value.
    if (argument.compare(0, long_form.size() + 1, long_form + "=") == 0) {
        matched = true;
        value = argument.substr(long_form.size() + 1);
        return true;
    }
    // All that follows the letter is the value, so "-or" means an output named "r", not -o
    // together with -r.
    if (short_name && argument.size() > 2 && argument[0] == '-' && argument[1] == short_name) {
        matched = true;
        value = argument.substr(2);
        return true;
    }
    return true;
}

// The one place where flags are set, by long name; giving a flag twice changes nothing. False
// means the name is unknown.
bool take_flag(const std::string& name, command_options& options) {
    if (name == "recursive") options.recursive = true;
    else if (name == "force") options.force = true;
    else if (name == "verbose") options.verbose = true;
    else if (name == "quiet") options.quiet = true;
    else if (name == "help") options.help = true;
    else if (name == "version") options.version = true;
    else return false;
    return true;
}

// Maps a letter to the long name, so that both spellings go through take_flag. A new letter needs
// its name there as well, because the parser ignores take_flag's result for letters.
const char* flag_for_letter(char letter) {
    switch (letter) {
        case 'r': return "recursive";
        case 'f': return "force";
        case 'v': return "verbose";
        case 'q': return "quiet";
        case 'h': return "help";
        case 'V': return "version";
        default: return nullptr;
    }
}

}  // namespace

// On false, error holds the message and options may be partly filled, so the caller should use
// options only after true.
bool parse_command_line(int argc, char** argv, command_options& options, std::string& error) {
    options = command_options{};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // A lone "-" is not an option but the standard input, hence the size test. After "--"
        // nothing is an option, so a file named "-x" can be given.
        bool is_option = !options_ended && argument.size() > 1 && argument[0] == '-';
        if (!is_option) {
            // The first bare word is the command. Once help or version has been seen it is not
            // required to be one: in "--help foo", foo is simply stored as an input and raises no
            // error.
            if (options.command == command_none && !options.help && !options.version) {
                options.command = command_named(argument);
                if (options.command == command_none) {
                    error = "unknown command '" + argument + "'";
                    return false;
                }
            } else {
                options.inputs.push_back(argument);
            }
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        bool matched = false;
        std::string value;
        // The options with values are tried before the flags; otherwise "-oX" would be split into
        // letters and "--output" refused as an unknown flag.
        if (!take_value(argument, "output", 'o', i, argc, argv, value, matched, error)) return false;
        if (matched) {
            // A second -o is refused even with the same value, rather than letting the last one
            // win.
            if (options.has_output) {
                error = "option -o is given twice";
                return false;
            }
            options.output = value;
            options.has_output = true;
            continue;
        }
        if (!take_value(argument, "batch", 0, i, argc, argv, value, matched, error)) return false;
        if (matched) {
            if (options.has_batch) {
                error = "option --batch is given twice";
                return false;
            }
            options.batch = value;
            options.has_batch = true;
            continue;
        }
        if (argument.compare(0, 2, "--") == 0) {
            // The whole rest of the argument must be a flag's name, so "--verbose=1" is refused as
            // unknown.
            if (!take_flag(argument.substr(2), options)) {
                error = "unknown option " + argument;
                return false;
            }
            continue;
        }
        // Letters may be grouped: "-rf" sets recursive and force. An option with a value cannot
        // end such a group: "-ro" fails with "unknown option -o".
        for (size_t j = 1; j < argument.size(); ++j) {
            const char* flag = flag_for_letter(argument[j]);
            if (!flag) {
                error = std::string("unknown option -") + argument[j];
                return false;
            }
            take_flag(flag, options);
        }
    }
    // Help and version need neither a command nor inputs, so they leave before the checks below.
    // Errors met during the walk are still reported.
    if (options.help || options.version) return true;
    if (options.command == command_none) {
        error = "no command given";
        return false;
    }
    if (options.has_batch && options.command != command_pack && options.command != command_unpack) {
        error = "--batch belongs to pack and unpack";
        return false;
    }
    if (options.has_output && options.command != command_pack && options.command != command_unpack) {
        error = "-o belongs to pack and unpack";
        return false;
    }
    // For pack both options name where the output goes. For unpack --batch is the input and -o the
    // output, so there the two belong together.
    if (options.command == command_pack && options.has_batch && options.has_output) {
        error = "pack takes either -o or --batch, not both";
        return false;
    }
    // Here the batch stream stands in for the input files, so this case returns before the test
    // for missing inputs, which it would fail.
    if (options.command == command_unpack && options.has_batch) {
        if (!options.inputs.empty()) {
            error = "unpack --batch reads its containers from the batch stream; give no other files";
            return false;
        }
        if (!options.has_output) {
            error = "unpack --batch needs -o DIRECTORY, or -o - for a batch stream of JPEG files";
            return false;
        }
        return true;
    }
    if (options.inputs.empty()) {
        error = "no input files";
        return false;
    }
    // The comparison adds 1 for each "-". The first use would read the standard input to its end
    // and leave nothing for a second.
    int standard_inputs = 0;
    for (const std::string& input : options.inputs) standard_inputs += input == "-";
    if (standard_inputs > 1) {
        error = "the standard input (-) can be read only once";
        return false;
    }
    return true;
}

void print_help(std::FILE* out) {
    std::fputs(
        "Usage: qex COMMAND [OPTIONS] FILE...\n"
        "\n"
        "Packs JPEG files into coefficient containers, and rebuilds each container into\n"
        "exactly the file it was made from. Every container is rebuilt and compared with\n"
        "its JPEG file before it is written; a file that would not come back byte for\n"
        "byte is refused with the reason.\n"
        "\n"
        "Commands:\n"
        "  pack FILE.jpg...      write FILE.qex for each JPEG file\n"
        "  unpack FILE.qex...    write FILE.jpg for each container\n"
        "  verify FILE...        check, writing nothing, that each JPEG file round-trips\n"
        "                        (for a container: that it converts)\n"
        "  info FILE...          describe a JPEG file or a container\n"
        "\n"
        "Options:\n"
        "  -o, --output PATH     the output for a single input, or an existing directory\n"
        "                        for several; - is the standard output\n"
        "      --batch PATH      pack: write one batch stream of containers, in input\n"
        "                        order (- for the standard output)\n"
        "                        unpack: read a batch stream (- for the standard input)\n"
        "                        into -o DIRECTORY as 000001.jpg, 000002.jpg, ... or,\n"
        "                        with -o -, into a batch stream of JPEG files\n"
        "  -r, --recursive       take the *.jpg and *.jpeg files (unpack: *.qex) of\n"
        "                        directories and their subdirectories, in name order\n"
        "  -f, --force           overwrite existing output files (never an input)\n"
        "  -v, --verbose         name every file and its result\n"
        "  -q, --quiet           no progress line\n"
        "  -h, --help            show this help (qex COMMAND --help: that command's)\n"
        "  -V, --version         show the version\n"
        "\n"
        "A FILE of - is the standard input. Exit status: 0 when every file succeeded,\n"
        "1 when any failed, 2 for a usage error.\n",
        out);
}

// The switch has no default, so a new command_kind needs its own case here or its help prints
// nothing.
void print_command_help(command_kind command, std::FILE* out) {
    switch (command) {
        case command_pack:
            std::fputs(
                "Usage: qex pack [-r] [-f] [-v] [-o OUTPUT | --batch STREAM] FILE.jpg...\n"
                "\n"
                "Makes a container of each JPEG file (FILE.qex beside FILE.jpg, or -o), after\n"
                "proving that the container rebuilds the file byte for byte. Files that cannot\n"
                "be rebuilt exactly are refused with the reason and produce nothing; with\n"
                "--batch they are left out of the stream. Inputs are never overwritten.\n",
                out);
            break;
        case command_unpack:
            std::fputs(
                "Usage: qex unpack [-r] [-f] [-v] [-o OUTPUT] FILE.qex...\n"
                "       qex unpack --batch STREAM -o DIRECTORY|-\n"
                "\n"
                "Rebuilds the JPEG file of each container (FILE.jpg beside FILE.qex, or -o).\n"
                "A container that does not convert is reported with the converter's message.\n"
                "From a batch stream the files are named 000001.jpg, 000002.jpg, ... in stream\n"
                "order; with -o - they go out as a batch stream (an empty segment for a\n"
                "container that does not convert).\n",
                out);
            break;
        case command_verify:
            std::fputs(
                "Usage: qex verify [-r] [-v] FILE...\n"
                "\n"
                "Packs each JPEG file and rebuilds it in memory, and says whether it round-trips\n"
                "and, if not, why. A container is converted and the result reported. Nothing is\n"
                "written.\n",
                out);
            break;
        case command_info:
            std::fputs(
                "Usage: qex info [-r] FILE...\n"
                "\n"
                "Describes a JPEG file or a container: size, frame type, components and\n"
                "sampling, scans, restart interval, padding bit, extra restart markers and\n"
                "trailing bytes; for a JPEG file whether it packs, for a container whether it\n"
                "converts.\n",
                out);
            break;
        // Reached when help is asked for without a command, as in "qex --help".
        case command_none:
            print_help(out);
            break;
    }
}
