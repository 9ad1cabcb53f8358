// What verify, info and list look at, in order: each file named (and the
// files of folders with -r), and each segment of a batch stream, one after
// the other. A batch stream is a file named *.qexb or *.jpgb (any case), the
// STREAM of --batch, or a file whose bytes start as a packed file or a JPEG
// file and end with the batch separator; its segments are read one at a
// time, never the whole stream at once (the standard input excepted, which
// is read whole to be told apart).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qex/batch_stream.h"
#include "qex/file_access.h"
#include "qex/file_list.h"

struct inspected_item {
    std::string name;  // as messages show it: "a.jpg", "photos.qexb: segment 3"
    size_t segment;    // 0 for a whole file, else the segment's number from 1
    bool read;         // else `error` says why not
    std::string error;
    std::vector<uint8_t> data;
    // A qex stream (qex without a command writes them): a file's is read
    // where it lies, its records or its chunks one by one, never whole, from
    // `file`, open until end_item; the standard input's is in `data`.
    bool qex_stream = false;
    bool file_open = false;
    input_file file{};
};

// Closes what the item holds open.
void end_item(inspected_item& item);

struct inspection_source {
    const std::vector<input_name>* inputs;
    std::vector<uint8_t> streams;  // per input: a batch stream
    size_t items;                  // SIZE_MAX when not known (a stream among the inputs)
    size_t limit;                  // the largest item read
    size_t next_input;
    bool in_stream;
    std::string stream_name;
    input_file stream_file;
    std::vector<uint8_t> stream_bytes;  // a stream read whole (the standard input)
    batch_reader reader;
    size_t segment;
};

// Tells the batch streams among the inputs apart (each file's first and last
// bytes are read) and counts the items when none is one.
void start_inspection(inspection_source& source, const std::vector<input_name>& inputs,
                      const std::string& forced_stream, size_t limit);

// The next item, read into `item` (a failed read is an item too, with its
// reason); false when none is left.
bool next_inspected_item(inspection_source& source, inspected_item& item);

// Whether the next item can be read without waiting for another program.
bool inspection_ready(const inspection_source& source);

void end_inspection(inspection_source& source);

// The extensions of batch streams that -r takes for verify, info and list.
extern const std::vector<std::string> stream_extensions;
