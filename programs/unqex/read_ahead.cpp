#include "unqex/read_ahead.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The ring and the counts the threads hand pieces over with: piece k lies in
// slot k % read_ahead_pieces; `filled` pieces have been read and the driver
// has given back `taken`. Whoever holds `reading` reads piece `filled`: the
// thread, or the driver itself when it finds no piece ready and the thread
// is not reading (it may be waiting for a core), so that the driver never
// waits for a thread that is not at work.
struct read_ring {
    int input;
    bool running;
    std::atomic<uint32_t> started;
    std::atomic<uint32_t> filled;
    std::atomic<uint32_t> taken;
    std::atomic<uint32_t> reading;
    std::atomic<bool> over;  // the last piece (end of input or a failed read) is read
    bool holding;  // the driver holds piece `taken`
    bool ended;    // it is the last one: every later take gives it again
    int32_t sizes[read_ahead_pieces];  // -1: the read failed
    alignas(4096) uint8_t pieces[read_ahead_pieces][read_ahead_piece_size];
};

read_ring ring;

// One read, retried when interrupted: the count, 0 at the end, -1 on error.
int32_t read_once(int input, uint8_t* data) {
    for (;;) {
        ssize_t n = ::read(input, data, read_ahead_piece_size);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : int32_t(n);
    }
}

// Reads piece k (= filled, with a free slot) while holding `reading`.
void read_piece_at(uint32_t k) {
    int32_t slot = int32_t(k % read_ahead_pieces);
    int32_t n = read_once(ring.input, ring.pieces[slot]);
    ring.sizes[slot] = n;
    if (n <= 0) ring.over.store(true, std::memory_order_relaxed);
    ring.filled.store(k + 1, std::memory_order_release);
    ring.filled.notify_all();
}

void* read_ahead_main(void*) {
    ring.started.store(1, std::memory_order_release);
    ring.started.notify_one();
    for (;;) {
        uint32_t k = ring.filled.load(std::memory_order_acquire);
        if (ring.over.load(std::memory_order_relaxed)) break;
        uint32_t taken = ring.taken.load(std::memory_order_acquire);
        if (k - taken >= uint32_t(read_ahead_pieces)) {
            ring.taken.wait(taken, std::memory_order_acquire);
            continue;
        }
        if (ring.reading.exchange(1, std::memory_order_acquire)) {
            // The driver reads piece k.
            ring.filled.wait(k, std::memory_order_acquire);
            continue;
        }
        if (ring.filled.load(std::memory_order_acquire) == k && !ring.over.load(std::memory_order_relaxed))
            read_piece_at(k);
        ring.reading.store(0, std::memory_order_release);
    }
    // The input is over: the thread waits until the process ends, so that
    // it makes no system call of a thread's end under the confinement.
    for (;;) ring.started.wait(1, std::memory_order_acquire);
}

}  // namespace

bool start_read_ahead(int input) {
    if (ring.running) return true;
    ring.input = input;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, read_ahead_main, nullptr) != 0) return false;
    pthread_detach(thread);
    ring.started.wait(0, std::memory_order_acquire);
    ring.running = true;
    return true;
}

bool reading_ahead() { return ring.running; }

read_piece take_read_piece() {
    uint32_t k = ring.taken.load(std::memory_order_relaxed);
    if (ring.holding && !ring.ended) {
        ++k;
        ring.taken.store(k, std::memory_order_release);
        ring.taken.notify_one();
    }
    ring.holding = true;
    for (;;) {
        if (ring.filled.load(std::memory_order_acquire) != k) break;
        if (!ring.reading.exchange(1, std::memory_order_acquire)) {
            // Piece k's slot is free: the driver holds none.
            if (ring.filled.load(std::memory_order_acquire) == k) read_piece_at(k);
            ring.reading.store(0, std::memory_order_release);
            continue;
        }
        ring.filled.wait(k, std::memory_order_acquire);
    }
    int32_t slot = int32_t(k % read_ahead_pieces);
    int32_t n = ring.sizes[slot];
    ring.ended = n <= 0;
    return {ring.pieces[slot], n > 0 ? n : 0, n < 0};
}
