// Eight contexts on eight threads pack and unpack different files at once
// (each context with helper threads of its own): every result is the one a
// single thread gives. Built under ThreadSanitizer too (scripts/run-tests.sh).
#include <gtest/gtest.h>

#include <thread>

#include "api_files.h"
#include "jpeg_fixtures.h"
#include "qex.h"

namespace {

struct file_result {
    std::vector<uint8_t> compact;
    std::vector<uint8_t> container;
    std::vector<uint8_t> from_compact;
    std::vector<uint8_t> from_container;
    int status = -1;
};

std::vector<uint8_t> packed_in(qex_context* context, const std::vector<uint8_t>& jpeg, int& status) {
    std::vector<uint8_t> out(qex_pack_bound(jpeg.size()));
    size_t written = 0;
    status = qex_pack(context, jpeg.data(), jpeg.size(), out.data(), out.size(), &written);
    if (status == QEX_ERROR_TOO_SMALL) {
        out.resize(written);
        status = qex_pack(context, jpeg.data(), jpeg.size(), out.data(), out.size(), &written);
    }
    out.resize(status == QEX_OK ? written : 0);
    return out;
}

std::vector<uint8_t> unpacked_in(qex_context* context, const std::vector<uint8_t>& packed, size_t room, int& status) {
    std::vector<uint8_t> out(room);
    size_t written = 0;
    status = qex_unpack(context, packed.data(), packed.size(), out.data(), out.size(), &written);
    out.resize(status == QEX_OK ? written : 0);
    return out;
}

// Packs the file in both forms and unpacks both, `rounds` times, in one
// context; the result of the last round, or status != QEX_OK.
file_result work_on(const std::vector<uint8_t>& jpeg, int threads, int rounds) {
    file_result result;
    qex_context* context = qex_create_context();
    qex_set_parameter(context, QEX_PARAM_THREADS, threads);
    for (int round = 0; round < rounds; ++round) {
        int status = QEX_OK;
        qex_set_parameter(context, QEX_PARAM_FORM, QEX_FORM_COMPACT);
        result.compact = packed_in(context, jpeg, status);
        if (status != QEX_OK) break;
        qex_set_parameter(context, QEX_PARAM_FORM, QEX_FORM_CONTAINER);
        result.container = packed_in(context, jpeg, status);
        if (status != QEX_OK) break;
        result.from_compact = unpacked_in(context, result.compact, jpeg.size(), status);
        if (status != QEX_OK) break;
        result.from_container = unpacked_in(context, result.container, jpeg.size(), status);
        result.status = status;
    }
    qex_free_context(context);
    return result;
}

TEST(api_threads, eight_contexts_at_once_give_one_thread_s_bytes) {
    std::vector<named_file> files = test_jpeg_files(7);
    // A file of two bands, which are coded on two threads (once: it is the
    // slow one under the sanitizer; the small ones go twice through their
    // context's kept buffers).
    files.insert(files.begin(), named_file{"two bands", make_jpeg(fixture_of(2112, 1600, 1, 1, 1, false, 0))});
    ASSERT_GE(files.size(), 8u);
    std::vector<file_result> alone;
    for (size_t i = 0; i < 8; ++i) alone.push_back(work_on(files[i].bytes, 1, 1));
    std::vector<file_result> together(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { together[i] = work_on(files[i].bytes, 1 + int((i + 1) % 3), i == 0 ? 1 : 2); });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(files[i].name);
        ASSERT_EQ(alone[i].status, QEX_OK);
        ASSERT_EQ(together[i].status, QEX_OK);
        EXPECT_EQ(together[i].compact, alone[i].compact);
        EXPECT_EQ(together[i].container, alone[i].container);
        EXPECT_EQ(alone[i].from_compact, files[i].bytes);
        EXPECT_EQ(together[i].from_compact, files[i].bytes);
        EXPECT_EQ(together[i].from_container, files[i].bytes);
    }
}

}  // namespace
