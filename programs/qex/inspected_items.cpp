/*
 * Walks a list of inputs and hands them out one item per call, going into batch streams segment by
 * segment. Starting the inspection marks which inputs are streams; each later call then either
 * continues the stream under way or opens the next input. The source carries the position between
 * calls and owns the open stream, while an item owns a file only when it is handed out open.
 * Failures come out as items with an error, so one bad input does not stop the walk.
 */
#include "qex/inspected_items.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_format.h"
#include "qex.h"

const std::vector<std::string> stream_extensions = {".qexb", ".jpgb"};

namespace {

// The first bytes (`size`, at least 2) of a file a batch stream can hold: a
// JPEG file or a packed file.
bool starts_like_segment(const uint8_t* head, size_t size) {
    return (head[0] == 0xFF && head[1] == 0xD8) || qex_is_packed(head, size);
}

bool ends_with_separator(const uint8_t* tail) { return std::memcmp(tail, segment_separator, 4) == 0; }

// Closes the former item's file before its fields are reset, so one item can be passed to call
// after call. Clearing `data` keeps its capacity, which the next item can use again.
void clear_item(inspected_item& item) {
    end_item(item);
    item.qex_stream = false;
    item.name.clear();
    item.segment = 0;
    item.read = false;
    item.error.clear();
    item.data.clear();
}

// Does nothing when no stream is under way, so it may be called twice. The swap with an empty
// vector gives the memory back, which clear() would not do.
void end_stream(inspection_source& source) {
    if (!source.in_stream) return;
    close_input(source.stream_file);
    std::vector<uint8_t>().swap(source.stream_bytes);
    source.in_stream = false;
}

// Starts reading an opened input as a stream (`bytes` already holds all of
// it when read whole).
void start_stream(inspection_source& source, const std::string& name, input_file& input, bool whole) {
    // From here the source owns the descriptor and end_stream closes it; the caller must not. For
    // a whole stream the reader is given a pointer into `stream_bytes`, which must be filled
    // before and left alone until the stream ends.
    source.in_stream = true;
    source.stream_name = name;
    source.stream_file = input;
    source.segment = 0;
    if (whole) {
        start_batch_reader(source.reader, source.stream_bytes.data(), source.stream_bytes.size());
    } else {
        start_batch_reader(source.reader, input.fd);
    }
    source.reader.limit = source.limit;
}

// The next segment of the stream under way; false at its end.
bool next_segment(inspection_source& source, inspected_item& item) {
    // A reader that stops has either failed or reached the end. A failure becomes one last item
    // under the stream's name, without a segment number, and closes the stream, so the next call
    // goes on with the next input.
    if (!next_batch_segment(source.reader, item.data)) {
        if (source.reader.failed) {
            item.name = source.stream_name;
            item.error = std::strerror(source.reader.error);
            end_stream(source);
            return true;
        }
        end_stream(source);
        return false;
    }
    ++source.segment;
    item.segment = source.segment;
    item.name = source.stream_name + ": segment " + std::to_string(source.segment);
    // A segment over the limit is still an item and still counted, so the numbers of those after
    // it stay right.
    item.read = !source.reader.segment_too_large;
    if (!item.read) item.error = "larger than " + std::to_string(source.limit) + " bytes, more than a conversion can hold";
    return true;
}


// Whether the input is a batch stream: by its name, or by its first and
// last bytes.
bool is_stream(const input_name& input, const std::string& forced_stream) {
    if (input.path == forced_stream || has_extension(input.path, stream_extensions)) return true;
    // The standard input cannot be probed here, as bytes read from it would be gone for the later
    // reading.
    if (input.path == "-") return false;
    input_file file;
    std::string ignored;
    if (!open_input(file, input, ignored)) return false;
    uint8_t head[16];
    uint8_t tail[4];
    bool stream = file_ends(file, head, tail, 4) && ends_with_separator(tail);
    if (stream) {
        // Reads up to 16 bytes over what `head` held; a shorter file gives fewer, and at least 4
        // are asked for, which covers the 2 that starts_like_segment needs.
        const ssize_t got = ::pread(file.fd, head, sizeof head, 0);
        stream = got >= 4 && starts_like_segment(head, size_t(got));
    }
    close_input(file);
    return stream;
}

}  // namespace

void start_inspection(inspection_source& source, const std::vector<input_name>& inputs,
                      const std::string& forced_stream, size_t limit) {
    // Only the address is kept, so `inputs` must outlive the inspection and keep its size, which
    // `streams` matches index by index.
    source.inputs = &inputs;
    source.streams.assign(inputs.size(), 0);
    source.items = inputs.size();
    for (size_t i = 0; i < inputs.size(); ++i) {
        source.streams[i] = is_stream(inputs[i], forced_stream);
        // The standard input may hold a stream, told only once it is read.
        if (source.streams[i] || inputs[i].path == "-") source.items = SIZE_MAX;
    }
    source.limit = limit;
    source.next_input = 0;
    source.in_stream = false;
    source.segment = 0;
}

bool next_inspected_item(inspection_source& source, inspected_item& item) {
    clear_item(item);
    for (;;) {
        if (source.in_stream) {
            // False means the stream has ended and was closed, so the loop moves to the next
            // input. A stream without segments thus gives no item.
            if (next_segment(source, item)) return true;
            continue;
        }
        if (source.next_input >= source.inputs->size()) return false;
        const bool stream = source.streams[source.next_input];
        // The index moves on before the opening, so an input that fails is reported once and not
        // tried again.
        const input_name& input = (*source.inputs)[source.next_input++];
        const std::string name = input.path == "-" ? "(standard input)" : input.path;
        input_file file;
        if (!open_input(file, input, item.error)) {
            item.name = name;
            return true;
        }
        if (stream) {
            start_stream(source, name, file, false);
            continue;
        }
        item.name = name;
        // A qex stream in a regular file stays where it is, open.
        uint8_t head[4];
        struct stat info;
        // pread leaves the file's offset alone, so when this is no qex stream the full read below
        // still starts at the first byte.
        if (input.path != "-" && ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::pread(file.fd, head, sizeof head, 0) == sizeof head && qex_is_stream(head, sizeof head)) {
            item.read = true;
            item.qex_stream = true;
            item.file_open = true;
            // Returned without closing: the item now owns the file, until end_item or the next
            // call with the same item.
            item.file = file;
            return true;
        }
        item.read = read_opened_input(file, item.data, source.limit, item.error);
        item.qex_stream = item.read && qex_is_stream(item.data.data(), item.data.size());
        // With 8 bytes or more, the first four and the separator at the end cannot overlap.
        if (item.read && input.path == "-" && item.data.size() >= 8 && starts_like_segment(item.data.data(), item.data.size()) &&
            ends_with_separator(item.data.data() + item.data.size() - 4)) {
            // The standard input, read whole, holds a batch stream.
            source.stream_bytes.swap(item.data);
            start_stream(source, name, file, true);
            clear_item(item);
            continue;
        }
        close_input(file);
        return true;
    }
}

bool inspection_ready(const inspection_source& source) {
    if (source.in_stream) return batch_input_ready(source.reader);
    // With no input left the next call returns false at once, so there is nothing to wait for.
    if (source.next_input >= source.inputs->size()) return true;
    return reads_without_waiting((*source.inputs)[source.next_input]);
}

void end_inspection(inspection_source& source) { end_stream(source); }

void end_item(inspected_item& item) {
    if (item.file_open) close_input(item.file);
    item.file_open = false;
}
