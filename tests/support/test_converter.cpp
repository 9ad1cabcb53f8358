// Converters for testing the harness without the real one. argv[4] (entry 1
// of the converter's argument list) chooses what happens to each segment:
//   copy      the segment is written back unchanged, streaming as it arrives
//   none      the segment is read and nothing is written
//   bytes=N   the segment is read and N bytes of a pattern rich in separator
//             look-alikes are written
//   count     the segment's length is written as decimal text
//   items=S,C fread1 with item size S and count C is called until it has
//             returned 0 twice; the results are written as "n1,n2,..."
//             and the rest of the segment is read
//   call=C    the segment is read, then the system call C is made, which a
//             confined filter does not allow (open, socket, fork, or
//             write-input: a write to the input descriptor); "made" is
//             written when it returns
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unqex/shim.h"

namespace {

uint8_t chunk[4096];

uint64_t drain(std::FILE* input) {
    uint64_t total = 0;
    uint32_t n;
    do {
        n = fread1(chunk, 1, sizeof chunk, input);
        total += n;
    } while (n == sizeof chunk);
    return total;
}

void make_call(const char* call) {
    if (std::strcmp(call, "open") == 0) {
        int fd = ::open("/dev/null", O_RDONLY);
        if (fd >= 0) ::close(fd);
    } else if (std::strcmp(call, "socket") == 0) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0) ::close(fd);
    } else if (std::strcmp(call, "fork") == 0) {
        pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        if (child > 0) ::waitpid(child, nullptr, 0);
    } else if (std::strcmp(call, "write-input") == 0) {
        [[maybe_unused]] ssize_t n = ::write(STDIN_FILENO, "", 0);
    }
}

}  // namespace

// The harness's read-ahead thread is used as with the real converter's
// default on a machine of several cores.
int32_t prepare_converter() { return 2; }

int32_t run_converter(int32_t, char** arg_list) {
    std::FILE* input = fopen1(arg_list[2], "rb");
    std::FILE* output = fopen1(arg_list[2] ? arg_list[3] : nullptr, "wb");
    const char* mode = arg_list[1];
    if (std::strcmp(mode, "copy") == 0) {
        uint32_t n;
        do {
            n = fread1(chunk, 1, sizeof chunk, input);
            fwrite1(chunk, 1, n, output);
        } while (n == sizeof chunk);
    } else if (std::strncmp(mode, "bytes=", 6) == 0) {
        drain(input);
        uint64_t wanted = std::strtoull(mode + 6, nullptr, 10);
        static const uint8_t pattern[] = {0x99, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFE, 0x41};
        uint64_t written = 0;
        while (written < wanted) {
            uint32_t n = wanted - written < sizeof chunk ? static_cast<uint32_t>(wanted - written) : sizeof chunk;
            for (uint32_t i = 0; i < n; ++i) chunk[i] = pattern[(written + i) % sizeof pattern];
            fwrite1(chunk, 1, n, output);
            written += n;
        }
    } else if (std::strncmp(mode, "items=", 6) == 0) {
        char* rest = nullptr;
        uint32_t size = static_cast<uint32_t>(std::strtoul(mode + 6, &rest, 10));
        uint32_t count = static_cast<uint32_t>(std::strtoul(rest + 1, nullptr, 10));
        static uint8_t target[1 << 20];
        int zeros = 0;
        bool first = true;
        while (zeros < 2) {
            uint32_t n = fread1(target, size, count, input);
            zeros = n == 0 ? zeros + 1 : 0;
            char text[16];
            int length = std::snprintf(text, sizeof text, first ? "%u" : ",%u", n);
            fwrite1(text, 1, static_cast<uint32_t>(length), output);
            first = false;
        }
        drain(input);
    } else if (std::strncmp(mode, "call=", 5) == 0) {
        drain(input);
        make_call(mode + 5);
        fwrite1("made", 1, 4, output);
    } else if (std::strcmp(mode, "count") == 0) {
        char text[32];
        int length = std::snprintf(text, sizeof text, "%" PRIu64, drain(input));
        fwrite1(text, 1, static_cast<uint32_t>(length), output);
    } else {
        drain(input);
    }
    fclose1(input);
    fclose1(output);
    return 0;
}
