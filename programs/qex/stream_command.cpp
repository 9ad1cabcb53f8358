// qex without a command, as zstd and xz work: any byte stream compressed
// into a qex stream (stream/stream_format.h), whose JPEG files the model
// codes, and a qex stream decompressed (-d): from the standard input to the
// standard output (what tar -I qex runs), or file by file, FILE to
// FILE.qex and back, or to the standard output with -c. A packed file given
// to -d is unpacked as qex unpack does.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/library_calls.h"
#include "qex/output_file.h"
#include "qex/output_plan.h"
#include "qex/run_report.h"

namespace {

constexpr size_t read_piece = size_t(1) << 20;
const char* const stream_suffix = ".qex";

// Where one input's stream goes, as the sink's context.
struct stream_target {
    output_file* output;
    std::string error;
    uint64_t written;
};

bool write_piece(stream_target& target, const uint8_t* data, size_t size) {
    if (!write_to_output(*target.output, data, size, target.error)) return false;
    target.written += size;
    return true;
}

// The library's write function over the target: 0 to go on.
int write_stream_piece(void* user, const void* bytes, size_t count) {
    return write_piece(*static_cast<stream_target*>(user), static_cast<const uint8_t*>(bytes), count) ? 0 : 1;
}

// The thread's context with the run's threads and level, and -M as the
// stream's memory bound; null when it cannot be had.
qex_context* stream_context(const command_options& options) {
    library_settings settings = default_library_settings;
    settings.level = options.level;
    qex_context* context = thread_context(settings, thread_count(options));
    if (context) {
        qex_set_parameter(context, QEX_PARAM_STREAM_MEMORY,
                          options.has_memory_limit ? int64_t(options.memory_limit) : 0);
    }
    return context;
}

// Reads what the input has to give, up to `room` bytes; 0 at its end, -1 on
// an error (errno).
ssize_t read_some(int fd, uint8_t* data, size_t room) {
    while (true) {
        const ssize_t n = ::read(fd, data, room);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Pushes the input through a stream coder into the target, `head` first;
// false with the reason.
bool run_coder(qex_stream* coder, int fd, const uint8_t* head, size_t head_size, const stream_target& target,
               uint64_t& read_bytes, std::string& error) {
    int status = head_size ? qex_stream_push(coder, head, head_size) : QEX_OK;
    std::vector<uint8_t> buffer(read_piece);
    while (status == QEX_OK) {
        const ssize_t n = read_some(fd, buffer.data(), buffer.size());
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        read_bytes += uint64_t(n);
        status = qex_stream_push(coder, buffer.data(), size_t(n));
    }
    if (status == QEX_OK) status = qex_stream_finish(coder);
    if (status == QEX_OK) return true;
    error = status == QEX_ERROR_WRITE && !target.error.empty() ? target.error : qex_stream_error_message(coder);
    return false;
}

// A packed file given to -d: unpacked as qex unpack unpacks it, read whole.
bool unpack_packed_file(qex_context* context, int fd, const uint8_t* head, size_t head_size, stream_target& target,
                        uint64_t& read_bytes, std::string& error) {
    std::vector<uint8_t> packed(head, head + head_size);
    std::vector<uint8_t> buffer(read_piece);
    while (true) {
        const ssize_t n = read_some(fd, buffer.data(), buffer.size());
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        if (packed.size() + size_t(n) > input_limit()) {
            error = "a packed file larger than the memory limit allows";
            return false;
        }
        packed.insert(packed.end(), buffer.begin(), buffer.begin() + n);
    }
    read_bytes = packed.size();
    uint64_t handed = 0;
    const int status = qex_unpack_to(context, packed.data(), packed.size(), write_stream_piece, &target, &handed);
    if (status == QEX_OK) return true;
    error = status == QEX_ERROR_WRITE && !target.error.empty() ? target.error : qex_error_message(context);
    return false;
}

// Decompresses one input: a qex stream, or a packed file (told by its first
// bytes).
bool decompress_input(const command_options& options, int fd, stream_target& target, uint64_t& read_bytes,
                      std::string& error) {
    qex_context* context = stream_context(options);
    if (!context) {
        error = no_context_words;
        return false;
    }
    uint8_t head[8];
    size_t have = 0;
    while (have < sizeof head) {
        const ssize_t n = read_some(fd, head + have, sizeof head - have);
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        have += size_t(n);
    }
    read_bytes = have;
    if (!qex_is_stream(head, have) && looks_like_packed_file(byte_span{head, have})) {
        return unpack_packed_file(context, fd, head, have, target, read_bytes, error);
    }
    qex_stream* d = qex_start_decompressing(context, write_stream_piece, &target);
    if (!d) {
        error = "memory or threads for decompressing could not be had";
        return false;
    }
    const bool ok = run_coder(d, fd, head, have, target, read_bytes, error);
    qex_free_stream(d);
    return ok;
}

bool compress_input(const command_options& options, int fd, stream_target& target, uint64_t& read_bytes,
                    std::string& error) {
    qex_context* context = stream_context(options);
    qex_stream* c = context ? qex_start_compressing(context, write_stream_piece, &target) : nullptr;
    if (!c) {
        error = context ? "memory or threads for compressing could not be had" : no_context_words;
        return false;
    }
    const bool ok = run_coder(c, fd, nullptr, 0, target, read_bytes, error);
    qex_free_stream(c);
    return ok;
}

// The output's name: -c or the standard input, the standard output; -o, its
// path; else FILE.qex, or for -d FILE without .qex.
bool stream_output_name(const command_options& options, const std::string& input, std::string& output,
                        std::string& error) {
    if (options.has_output) {
        output = options.output;
        return true;
    }
    if (input == "-") {
        output = "-";
        return true;
    }
    const size_t suffix = std::strlen(stream_suffix);
    const bool has_suffix = input.size() > suffix && input.compare(input.size() - suffix, suffix, stream_suffix) == 0;
    if (!options.decompress) {
        if (has_suffix) {
            error = "already ends in .qex (qex -d decompresses it; -o or -c names another output)";
            return false;
        }
        output = input + stream_suffix;
        return true;
    }
    if (!has_suffix) {
        error = "does not end in .qex: give -o or -c for its output";
        return false;
    }
    output = input.substr(0, input.size() - suffix);
    return true;
}

// Codes one input into its output; counts it in the report.
bool code_one(const command_options& options, output_plan& plan, const input_name& input, run_report& report,
              bool& stop) {
    std::string output_path;
    std::string error;
    if (!stream_output_name(options, input.path, output_path, error)) {
        report_problem(report, input.path, error);
        count_failed(report, 0);
        return false;
    }
    // What is wrong with the output (it exists, it is an input) is told
    // under the output's name.
    const std::string output_shown = output_path == "-" ? "standard output" : output_path;
    if (!output_allowed(plan, named_place(output_path), error)) {
        report_problem(report, output_shown, error);
        count_failed(report, 0);
        return false;
    }
    input_file in{};
    if (!open_input(in, input, error)) {
        report_problem(report, input.path, error);
        count_failed(report, 0);
        return false;
    }
    output_file out{};
    output_settings settings = settings_for(plan, named_place(output_path), in.facts);
    settings.into_special = options.has_output || output_path == "-";
    if (!open_output(out, named_place(output_path), settings, error)) {
        close_input(in);
        report_problem(report, output_shown, error);
        count_failed(report, 0);
        stop = out.fatal;
        return false;
    }
    stream_target target{&out, "", 0};
    uint64_t read_bytes = 0;
    const bool coded = options.decompress ? decompress_input(options, in.fd, target, read_bytes, error)
                                          : compress_input(options, in.fd, target, read_bytes, error);
    close_input(in);
    const bool finished = coded && finish_output(out, error);
    if (!finished) {
        abandon_output(out);
        if (coded) report_problem(report, output_shown, error);
        else report_problem(report, input.path, (options.decompress ? "not decompressed: " : "not compressed: ") + error);
        count_failed(report, read_bytes);
        stop = out.fatal;
        return false;
    }
    note_written(plan, out);
    count_done(report, read_bytes, target.written);
    report_line(report, shown_name(input.path) + ": " + std::to_string(read_bytes) + " -> " +
                            std::to_string(target.written) + " bytes" +
                            (output_path == "-" ? "" : ", " + shown_name(output_path)));
    return true;
}

}  // namespace

int run_stream(const command_options& options) {
    std::vector<input_name> inputs;
    for (const std::string& path : options.inputs) inputs.push_back(input_name{path, ""});
    run_report report;
    start_report(report, options, inputs.size(), 0);
    output_plan plan;
    start_output_plan(plan, options, inputs);
    plan.into_folder = false;
    bool stop = false;
    for (const input_name& input : inputs) {
        if (stop) {
            count_not_reached(report, 1);
            continue;
        }
        code_one(options, plan, input, report, stop);
    }
    std::string error;
    if (!sync_written_folders(plan, error)) {
        report_problem(report, "", error);
        ++report.other_errors;
    }
    print_run_summary(report, options.decompress ? "decompressed" : "compressed",
                      options.decompress ? sizes_in_out : sizes_with_saving);
    return run_status(report);
}
