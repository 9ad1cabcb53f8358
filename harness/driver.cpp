/*
 * Runs the coroutine pipeline between two file descriptors, one segment per turn of the outer
 * loop. The driver owns both buffers, and the stages see them only through the windows of the top
 * chain. A resume that returns need_input gets a refilled input window, need_output gets a flush
 * and an emptied output window, and any other status ends the segment. Every exit is a return
 * code.
 */
#include "harness/driver.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "harness/pipeline.h"

namespace {

// The input window points into this buffer, so a refill overwrites whatever the window has not yet
// consumed.
uint8_t input_buffer[window_size];
uint8_t output_buffer[window_size];
top_chain_record top_chain;

enum class io_result { ok, failed };

// Gathers reads until the buffer is full or the input ends, so that a pipe
// delivering small pieces still gives whole blocks. Interrupted reads are
// retried; any other read error is reported as failed.
io_result refill_input(int handle, int32_t& delivered) {
    delivered = 0;
    while (delivered < window_size) {
        ssize_t n = ::read(handle, input_buffer + delivered, static_cast<size_t>(window_size - delivered));
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_result::failed;
        }
        // End of input keeps what was gathered: 100 bytes and then the end give delivered = 100,
        // and only a call that reads nothing gives 0.
        if (n == 0) break;
        delivered += static_cast<int32_t>(n);
    }
    return io_result::ok;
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

io_result flush_output(int handle) {
    stream_window& out = top_chain.co.windows[1];
    if (out.cursor == out.begin) return io_result::ok;
    return write_all(handle, out.begin, static_cast<size_t>(out.cursor - out.begin));
}

bool is_dash(const char* argument) { return argument[0] == '-' && argument[1] == '\0'; }

bool handle_open(int handle) { return ::fcntl(handle, F_GETFD) != -1; }

}  // namespace

int run_driver(int argc, char** argv) {
    if (argc < 5) return exit_usage;

    int input = STDIN_FILENO;
    if (!is_dash(argv[2])) {
        input = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    } else if (!handle_open(input)) {
        input = -1;
    }
    if (input < 0) return exit_input_not_opened;

    int output = STDOUT_FILENO;
    if (!is_dash(argv[3])) {
        output = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else if (!handle_open(output)) {
        output = -1;
    }
    if (output < 0) return exit_output_not_opened;

    // A closed pipe must show as a failed write (EPIPE), not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The list starts at the output path: with argc 5 the count is 2, argv[3] and argv[4].
    top_chain.second.first.arg_count = argc - 3;
    top_chain.second.first.arg_list = argv + 3;
    coroutine_init(&top_chain.co, top_chain_entry);
    coroutine_init(&top_chain.first.co, separator_decoder);
    coroutine_init(&top_chain.second.co, inner_chain_entry);

    stream_window& in = top_chain.co.windows[0];
    stream_window& out = top_chain.co.windows[1];
    for (;;) {
        // Bytes left over from the last segment stay in the window and start the next one, so only
        // an empty window is refilled.
        if (window_empty(in)) {
            int32_t n = 0;
            if (refill_input(input, n) == io_result::failed) return exit_read_failed;
            // Input that ends between segments is the normal way out.
            if (n == 0) return exit_success;
            set_window(in, input_buffer, input_buffer + n);
        }
        int32_t status;
        do {
            set_window(out, output_buffer, output_buffer + window_size);
            for (;;) {
                status = coroutine_resume(&top_chain.co);
                if (status != need_input) break;
                int32_t n = 0;
                if (refill_input(input, n) == io_result::failed) return exit_read_failed;
                // Here the input ended inside a segment, so the chain is told and resumed with an
                // empty window to finish its output.
                if (n == 0) top_chain.co.input_ended = 1;
                set_window(in, input_buffer, input_buffer + n);
            }
            if (flush_output(output) == io_result::failed) return exit_write_failed;
        } while (status == need_output);
    }
}
