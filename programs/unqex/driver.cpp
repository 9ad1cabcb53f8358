#include "unqex/driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unqex/pipeline.h"
#include "unqex/read_ahead.h"

namespace {

uint8_t input_buffer[window_size];
uint8_t output_buffer[window_size];
top_chain_record top_chain;

enum class io_result { ok, failed };

// One read of what the input has to give now, up to a whole buffer (0 at
// its end). Interrupted reads are retried; any other read error fails.
io_result read_input(int handle, int32_t& delivered) {
    for (;;) {
        ssize_t n = ::read(handle, input_buffer, sizeof input_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_result::failed;
        delivered = static_cast<int32_t>(n);
        return io_result::ok;
    }
}

// Writes every byte, retrying short and interrupted writes.
io_result write_all(int handle, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(handle, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_result::failed;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return io_result::ok;
}

// The bytes of output_buffer from `written` up to `done` (the end of the
// last finished segment) are ready to go out.
struct output_state {
    uint8_t* written;
    uint8_t* done;
};

io_result write_done(int handle, output_state& output) {
    io_result result = write_all(handle, output.written, static_cast<size_t>(output.done - output.written));
    output.written = output.done;
    return result;
}

bool is_dash(const char* argument) { return argument[0] == '-' && argument[1] == '\0'; }

bool handle_open(int handle) { return ::fcntl(handle, F_GETFD) != -1; }

bool is_directory(int handle) {
    struct stat info;
    return ::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode);
}

const char usage[] =
    "usage: unqex NAME INPUT OUTPUT ARG [ARG...]\n"
    "Rebuilds the JPEG files of a batch stream of qex containers, one output segment per input segment.\n"
    "INPUT and OUTPUT are file paths, or - for standard input and output; NAME and the ARGs are\n"
    "required and not interpreted.\n"
    "Exit codes: 0 the input was read to its end, 1 this usage, 2 the input could not be opened,\n"
    "3 the output could not be opened, 4 writing failed, 5 reading failed.\n";

}  // namespace

bool filter_version_shown(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
    std::fputs("unqex " QEX_VERSION "\n"
               "Rebuilds the JPEG files of a batch stream of qex compact files and plain containers,\n"
               "one output segment per input segment (usage: unqex NAME INPUT OUTPUT ARG...).\n"
               "Copyright (c) The qex developers. MIT License.\n",
               stdout);
    return true;
}

int open_filter_files(int argc, char** argv, filter_files& files) {
    if (argc < 5) {
        std::fputs(usage, stderr);
        return filter_exit_too_few_arguments;
    }

    int input = STDIN_FILENO;
    if (!is_dash(argv[2])) {
        input = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    } else if (!handle_open(input)) {
        input = -1;
    }
    // A directory opens but cannot be read: it is no input.
    if (input >= 0 && is_directory(input)) {
        if (input != STDIN_FILENO) ::close(input);
        input = -1;
    }
    if (input < 0) return filter_exit_input_not_opened;

    int output = STDOUT_FILENO;
    if (!is_dash(argv[3])) {
        output = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else if (!handle_open(output)) {
        output = -1;
    }
    if (output < 0) {
        if (input != STDIN_FILENO) ::close(input);
        return filter_exit_output_not_opened;
    }
    files.input = input;
    files.output = output;
    // A closed pipe must show as a failed write (EPIPE), not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return filter_exit_input_read_to_end;
}

int run_filter(int argc, char** argv, const filter_files& files) {
    top_chain.second.first.arg_count = argc - 3;
    top_chain.second.first.arg_list = argv + 3;
    coroutine_init(&top_chain.co, top_chain_entry);
    coroutine_init(&top_chain.first, separator_decoder);
    coroutine_init(&top_chain.second.co, inner_chain_entry);

    stream_window& in = top_chain.co.windows[0];
    stream_window& out = top_chain.co.windows[1];
    uint8_t* const output_end = output_buffer + window_size;
    output_state output = {output_buffer, output_buffer};
    // Puts the next piece of input into the input window: the next piece the
    // read-ahead thread has read, or this thread's own read. Either may wait,
    // so what is finished goes out first.
    auto refill = [&](int32_t& n) {
        if (write_done(files.output, output) == io_result::failed) return filter_exit_write_failed;
        if (reading_ahead()) {
            read_piece piece = take_read_piece();
            if (piece.failed) return filter_exit_read_failed;
            n = piece.size;
            set_window(in, piece.data, piece.data + n);
            return filter_exit_input_read_to_end;
        }
        if (read_input(files.input, n) == io_result::failed) return filter_exit_read_failed;
        set_window(in, input_buffer, input_buffer + n);
        return filter_exit_input_read_to_end;
    };
    for (;;) {
        // One run of top_chain is one segment; its output follows the last
        // one's in output_buffer.
        set_window(out, output.done, output_end);
        int32_t n = 0;
        if (window_empty(in)) {
            if (int failed = refill(n)) return failed;
            if (n == 0) return filter_exit_input_read_to_end;
        }
        for (;;) {
            int32_t status = coroutine_resume(&top_chain.co);
            if (status == coroutine_needs_input) {
                if (int failed = refill(n)) return failed;
                if (n == 0) top_chain.co.input_ended = 1;
                continue;
            }
            output.done = out.cursor;
            if (status == coroutine_finished) break;
            // The output buffer is full.
            if (write_done(files.output, output) == io_result::failed) return filter_exit_write_failed;
            output = {output_buffer, output_buffer};
            set_window(out, output_buffer, output_end);
        }
    }
}

int run_driver(int argc, char** argv) {
    filter_files files;
    int opened = open_filter_files(argc, argv, files);
    if (opened != filter_exit_input_read_to_end) return opened;
    int result = run_filter(argc, argv, files);
    if (files.input != STDIN_FILENO) ::close(files.input);
    if (files.output != STDOUT_FILENO) ::close(files.output);
    return result;
}
