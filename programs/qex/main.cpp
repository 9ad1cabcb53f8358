// qex: packs JPEG files, proves and unpacks them, and tells what is in them.
#include <cstdio>
#include <string>

#include "environment_settings.h"
#include "qex/command_line.h"
#include "qex/commands.h"

int main(int argc, char** argv) {
    take_instruction_set_setting();
    command_options options;
    std::string error;
    // On failure the message still reads options.command, so the parser must leave a usable value
    // there even when it returns false.
    if (!parse_command_line(argc, argv, options, error)) {
        std::fprintf(stderr, "qex: %s\nTry '%s --help' for more information.\n", error.c_str(),
                     command_name(options.command));
        return exit_usage;
    }
    // Version wins when help is asked for too, and both are answered before the environment is
    // read, so a setting refused there cannot block them.
    if (options.version) {
        print_version(stdout);
        return exit_success;
    }
    if (options.help) {
        print_command_help(options.command, stdout);
        return exit_success;
    }
    if (!take_environment(options, error)) {
        std::fprintf(stderr, "qex: %s\n", error.c_str());
        return exit_usage;
    }
    switch (options.command) {
        case command_pack: return run_pack(options);
        case command_unpack: return run_unpack(options);
        case command_verify: return run_verify(options);
        case command_info: return run_info(options);
        case command_list: return run_list(options);
        case command_stream: return run_stream(options);
        // With no command named, control leaves the switch for the general help, on stderr and
        // with the usage status, so stdout stays empty.
        case command_none: break;
    }
    print_help(stderr);
    return exit_usage;
}
