// Reading ahead on a thread of its own: a thread started before the filter
// is confined reads the input into a ring of pieces while the pipeline
// converts what came before, so that the system's copy of the input runs on
// another core than the conversion. The driver takes the pieces in order as
// input windows; a piece is read again only after the driver has moved on
// from it. The thread reads at most read_ahead_pieces pieces ahead (2 MiB).
#pragma once
#include <cstdint>

constexpr int32_t read_ahead_piece_size = 262144;
constexpr int32_t read_ahead_pieces = 8;

// Starts the thread on the input handle and returns once it has made the
// system calls of its start; false when no thread could be had (the driver
// then reads for itself). At most once per process.
bool start_read_ahead(int input);

// Whether the thread reads the input.
bool reading_ahead();

// One read of the thread: `size` bytes at `data` (0 at the end of the input;
// the last piece), or a failed read (the last piece too).
struct read_piece {
    uint8_t* data;
    int32_t size;
    bool failed;
};

// Gives the last piece taken back to the thread and waits for the next; once
// the last piece is taken, gives it again.
read_piece take_read_piece();
