// The stream coder between standard input and output, for measuring it
// beside zstd and xz in the same run (bench/stream_bench.sh):
//   stream_tool c|d [-T threads] [-M MiB] [-L zstd level] [--no-jpeg] < in > out
// prints the run's counts to standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "stream/stream_compressor.h"
#include "stream/stream_decompressor.h"

namespace {

// The sink for both directions. write may take fewer bytes than asked, so the loop goes on from
// where it stopped; a call interrupted by a signal is repeated. False tells the coder that the
// output failed.
bool write_all(void* /*context*/, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(1, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

// Exit status 2 is for bad arguments or settings, 1 for a failed run.
int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "c") != 0 && std::strcmp(argv[1], "d") != 0)) {
        std::fprintf(stderr, "usage: stream_tool c|d [-T threads] [-M MiB] [-L level] [--no-jpeg] < in > out\n");
        return 2;
    }
    const bool compress = argv[1][0] == 'c';
    stream_settings settings;
    for (int i = 2; i < argc; ++i) {
        // An option that lacks its value fails this test and the ones below, and is reported as an
        // unknown argument. -M is shifted from MiB to bytes: 64 becomes 67108864.
        if (!std::strcmp(argv[i], "-T") && i + 1 < argc) settings.threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-M") && i + 1 < argc) settings.memory = size_t(std::atol(argv[++i])) << 20;
        else if (!std::strcmp(argv[i], "-L") && i + 1 < argc) settings.zstd_level = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-jpeg")) settings.find_jpegs = false;
        else {
            std::fprintf(stderr, "stream_tool: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const stream_sink sink{write_all, nullptr};
    // At most one of c and d is set, and from here on c being non-null is what selects the
    // compressing calls.
    stream_compressor* c = compress ? start_stream_compressor(settings, sink) : nullptr;
    stream_decompressor* d = compress ? nullptr : start_stream_decompressor(settings, sink);
    if (!c && !d) {
        std::fprintf(stderr, "stream_tool: bad settings\n");
        return 2;
    }
    std::vector<uint8_t> buffer(1 << 20);
    status_code status = status_ok;
    // Stops at the first status that is not ok. A read may return less than the buffer holds, so
    // just the n bytes received are passed on.
    while (status == status_ok) {
        const ssize_t n = read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::perror("stream_tool: read");
            return 1;
        }
        if (n == 0) break;
        status = c ? push_to_compressor(c, buffer.data(), size_t(n)) : push_to_decompressor(d, buffer.data(), size_t(n));
    }
    // Finishing is left out after a failed push, which keeps the first failure's status for the
    // message and the exit code.
    if (status == status_ok) status = c ? finish_compressing(c) : finish_decompressing(d);
    // Counts and message are taken from the coder, so this and the print below must come before
    // the coder is ended.
    const stream_counts counts = c ? compressor_counts(c) : decompressor_counts(d);
    std::fprintf(stderr,
                 "stream_tool: status %d%s%s; raw %llu, coded %llu, chunks %llu, jpegs %llu (%llu -> %llu bytes), "
                 "skipped %llu, peak counted %zu MiB\n",
                 int(status), status ? ": " : "", c ? compressor_message(c) : decompressor_message(d),
                 (unsigned long long)counts.raw_bytes, (unsigned long long)counts.coded_bytes,
                 (unsigned long long)counts.chunks, (unsigned long long)counts.jpegs_packed,
                 (unsigned long long)counts.jpeg_bytes, (unsigned long long)counts.jpeg_packed_bytes,
                 (unsigned long long)counts.jpegs_skipped, counts.peak_memory >> 20);
    if (c) end_stream_compressor(c);
    if (d) end_stream_decompressor(d);
    return status == status_ok ? 0 : 1;
}
