#include "harness/read_ahead.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The ring and the two counts the threads hand pieces over with: piece k
// lies in slot k % read_ahead_pieces; the thread has read `filled` pieces
// and the driver has given back `taken`.
struct read_ring {
    int input;
    bool running;
    std::atomic<uint32_t> started;
    std::atomic<uint32_t> filled;
    std::atomic<uint32_t> taken;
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

void* read_ahead_main(void*) {
    ring.started.store(1, std::memory_order_release);
    ring.started.notify_one();
    for (uint32_t k = 0;; ++k) {
        // Waits for a free slot.
        for (;;) {
            uint32_t taken = ring.taken.load(std::memory_order_acquire);
            if (k - taken < uint32_t(read_ahead_pieces)) break;
            ring.taken.wait(taken, std::memory_order_acquire);
        }
        int32_t slot = int32_t(k % read_ahead_pieces);
        int32_t n = read_once(ring.input, ring.pieces[slot]);
        ring.sizes[slot] = n;
        ring.filled.store(k + 1, std::memory_order_release);
        ring.filled.notify_one();
        if (n <= 0) break;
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
        uint32_t filled = ring.filled.load(std::memory_order_acquire);
        if (filled != k) break;
        ring.filled.wait(filled, std::memory_order_acquire);
    }
    int32_t slot = int32_t(k % read_ahead_pieces);
    int32_t n = ring.sizes[slot];
    ring.ended = n <= 0;
    return {ring.pieces[slot], n > 0 ? n : 0, n < 0};
}
