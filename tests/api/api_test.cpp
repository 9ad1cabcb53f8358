// The calls of include/qex.h against their contract: arguments, parameters,
// round trips, too small buffers, damaged inputs, the write function,
// inspection and the Huffman tables a conversion may carry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "api_files.h"
#include "compact/compact_file.h"
#include "packer/rebuild_proof.h"
#include "qex.h"
#include "support/status_checks.h"

namespace {

// Releases a context through the library's own call when its pointer goes out of scope, so a test
// that a failed ASSERT leaves early still frees it.
struct context_deleter {
    void operator()(qex_context* context) const { qex_free_context(context); }
};
using context_ptr = std::unique_ptr<qex_context, context_deleter>;

// Sets the form and the thread count on a new context, so it cannot serve a test that looks at the
// defaults. The checks are EXPECT because gtest's ASSERT macros return without a value and do not
// compile in a function that returns one.
context_ptr make_context(int64_t form = QEX_FORM_COMPACT, int64_t threads = 2) {
    context_ptr context(qex_create_context());
    EXPECT_EQ(qex_set_parameter(context.get(), QEX_PARAM_FORM, form), QEX_OK);
    EXPECT_EQ(qex_set_parameter(context.get(), QEX_PARAM_THREADS, threads), QEX_OK);
    return context;
}

// Packs into a buffer of the stated bound; if that is still too small, `written` holds the size
// needed and a second call uses it. A failure is recorded here and comes back as an empty vector,
// so a caller that indexes the result should check its size first.
std::vector<uint8_t> pack(qex_context* context, const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> out(qex_pack_bound(jpeg.size()));
    size_t written = 0;
    int status = qex_pack(context, jpeg.data(), jpeg.size(), out.data(), out.size(), &written);
    if (status == QEX_ERROR_TOO_SMALL) {
        out.resize(written);
        status = qex_pack(context, jpeg.data(), jpeg.size(), out.data(), out.size(), &written);
    }
    EXPECT_EQ(status, QEX_OK) << qex_error_message(context);
    out.resize(status == QEX_OK ? written : 0);
    return out;
}

// Returns the status unchecked, because many tests want a failure. The room is four times the
// packed size plus 64 KiB, so 100 packed bytes get 65,936; there is no second try, and a file that
// grows beyond that comes back as QEX_ERROR_TOO_SMALL. After a failure `jpeg` is empty, which
// other tests compare against.
int unpack(qex_context* context, const std::vector<uint8_t>& packed, std::vector<uint8_t>& jpeg) {
    jpeg.assign(packed.size() * 4 + 65536, 0);
    size_t written = 0;
    int status = qex_unpack(context, packed.data(), packed.size(), jpeg.data(), jpeg.size(), &written);
    jpeg.resize(status == QEX_OK ? written : 0);
    return status;
}

// The file is read at the first call and kept for the whole run. The reference matters: tests
// build copies from sample().begin() and sample().end(), two separate calls, and the iterators
// form a range because both belong to this one vector.
const std::vector<uint8_t>& sample() {
    static const std::vector<uint8_t> bytes = read_file(QEX_SOURCE_DIR "/samples/baseline-420.jpg");
    return bytes;
}

TEST(api_calls, null_pointers_are_refused) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    const std::vector<uint8_t>& jpeg = sample();
    // A null output with these 16 bytes stated is a wrong argument, while a null output with a
    // size of 0 is a question for the size needed, as too_small_a_buffer_is_left_alone asks it.
    uint8_t out[16];
    size_t written = 0;
    uint64_t size = 0;
    int64_t value = 0;
    qex_info info;
    qex_listing listing;
    qex_stream_survey survey;
    void* buffer = nullptr;
    const void* view = nullptr;
    // Lambdas without captures convert to the plain function pointers that the C interface takes.
    // A result of 0 asks the library to go on; the reader below also reports zero bytes, an input
    // that is over at once.
    const auto write = [](void*, const void*, size_t) { return 0; };
    const auto read = [](void*, uint64_t, void*, size_t, size_t* got) {
        *got = 0;
        return 0;
    };
    // The calls run while this table is built, in the order written, since a braced list is
    // evaluated from left to right; the loop below compares stored results. The unpack rows pass a
    // plain JPEG file, which would give QEX_ERROR_NOT_PACKED if it were looked at, so they also
    // show that arguments are checked before contents.
    const struct {
        const char* call;
        int status;
        bool has_context;
    } cases[] = {
        {"pack no context", qex_pack(nullptr, jpeg.data(), jpeg.size(), out, sizeof out, &written), false},
        {"pack no jpeg", qex_pack(c, nullptr, jpeg.size(), out, sizeof out, &written), true},
        {"pack no out", qex_pack(c, jpeg.data(), jpeg.size(), nullptr, sizeof out, &written), true},
        {"pack no written", qex_pack(c, jpeg.data(), jpeg.size(), out, sizeof out, nullptr), true},
        {"unpack no context", qex_unpack(nullptr, jpeg.data(), jpeg.size(), out, sizeof out, &written), false},
        {"unpack no data", qex_unpack(c, nullptr, 10, out, sizeof out, &written), true},
        {"unpack no out", qex_unpack(c, jpeg.data(), jpeg.size(), nullptr, 10, &written), true},
        {"unpack no written", qex_unpack(c, jpeg.data(), jpeg.size(), out, sizeof out, nullptr), true},
        {"unpack_to no context", qex_unpack_to(nullptr, jpeg.data(), jpeg.size(), write, nullptr, nullptr), false},
        {"unpack_to no data", qex_unpack_to(c, nullptr, 10, write, nullptr, nullptr), true},
        {"unpack_to no function", qex_unpack_to(c, jpeg.data(), jpeg.size(), nullptr, nullptr, nullptr), true},
        {"pack_to no context", qex_pack_to(nullptr, jpeg.data(), jpeg.size(), write, nullptr, nullptr), false},
        {"pack_to no jpeg", qex_pack_to(c, nullptr, 10, write, nullptr, nullptr), true},
        {"pack_to no function", qex_pack_to(c, jpeg.data(), jpeg.size(), nullptr, nullptr, nullptr), true},
        {"last_pack_info no record", qex_last_pack_info(c, nullptr), false},
        {"unpacked_size no data", qex_unpacked_size(nullptr, 10, &size), false},
        {"unpacked_size no result", qex_unpacked_size(jpeg.data(), jpeg.size(), nullptr), false},
        {"inspect no context", qex_inspect(nullptr, jpeg.data(), jpeg.size(), &info), false},
        {"inspect no data", qex_inspect(c, nullptr, 10, &info), true},
        {"inspect no record", qex_inspect(c, jpeg.data(), jpeg.size(), nullptr), true},
        {"list no context", qex_list(nullptr, jpeg.data(), jpeg.size(), &listing), false},
        {"list no data", qex_list(c, nullptr, 10, &listing), true},
        {"list no record", qex_list(c, jpeg.data(), jpeg.size(), nullptr), true},
        {"survey no context", qex_survey_stream(nullptr, jpeg.data(), jpeg.size(), &survey), false},
        {"survey no data", qex_survey_stream(c, nullptr, 10, &survey), true},
        {"survey no record", qex_survey_stream(c, jpeg.data(), jpeg.size(), nullptr), true},
        {"survey_from no context", qex_survey_stream_from(nullptr, read, nullptr, &survey), false},
        {"survey_from no function", qex_survey_stream_from(c, nullptr, nullptr, &survey), true},
        {"survey_from no record", qex_survey_stream_from(c, read, nullptr, nullptr), true},
        {"allocated no context", qex_unpack_allocated(nullptr, jpeg.data(), jpeg.size(), &buffer, &written), false},
        {"allocated no data", qex_unpack_allocated(c, nullptr, 10, &buffer, &written), true},
        {"allocated no buffer", qex_unpack_allocated(c, jpeg.data(), jpeg.size(), nullptr, &written), true},
        {"allocated no size", qex_unpack_allocated(c, jpeg.data(), jpeg.size(), &buffer, nullptr), true},
        {"in_context no context", qex_unpack_in_context(nullptr, jpeg.data(), jpeg.size(), &view, &written), false},
        {"in_context no data", qex_unpack_in_context(c, nullptr, 10, &view, &written), true},
        {"in_context no pointer", qex_unpack_in_context(c, jpeg.data(), jpeg.size(), nullptr, &written), true},
        {"in_context no size", qex_unpack_in_context(c, jpeg.data(), jpeg.size(), &view, nullptr), true},
        {"set no context", qex_set_parameter(nullptr, QEX_PARAM_THREADS, 1), false},
        {"get no context", qex_get_parameter(nullptr, QEX_PARAM_THREADS, &value), false},
        {"get no value", qex_get_parameter(c, QEX_PARAM_THREADS, nullptr), false},
        {"bounds no values", qex_parameter_bounds(QEX_PARAM_THREADS, nullptr, nullptr), false},
    };
    for (const auto& one : cases) EXPECT_EQ(one.status, QEX_ERROR_ARGUMENT) << one.call;
    // The last failure of the context has words; null gets words of its own.
    EXPECT_EQ(qex_inspect(c, nullptr, 10, &info), QEX_ERROR_ARGUMENT);
    // The failing inspection just above gives the context a known last failure. Without it the
    // text would depend on whichever row of the table ran last.
    EXPECT_STRNE(qex_error_message(c), "");
    EXPECT_STRNE(qex_error_message(nullptr), "");
    // Null differs between the two texts: asking for an error without a context is itself an error
    // with words, while there is no warning to tell, so that text is empty.
    EXPECT_STREQ(qex_warning_message(nullptr), "");
    EXPECT_EQ(qex_is_packed(nullptr, 10), 0);
    EXPECT_EQ(qex_pack_memory(nullptr, jpeg.data(), jpeg.size()), 0u);
    // Nothing is compared here: the three calls pass by returning, since cleanup code may hand
    // them a null pointer.
    qex_free_context(nullptr);
    qex_trim_context(nullptr);
    qex_free_buffer(nullptr);
    // Zero bytes from a null pointer are no bytes at all: a JPEG file they
    // are not.
    EXPECT_EQ(qex_pack(c, nullptr, 0, out, sizeof out, &written), QEX_ERROR_NOT_JPEG);
}

TEST(api_calls, parameters_have_bounds_and_defaults) {
    // Made without make_context, which sets the form and the threads and would hide the defaults
    // that are read next.
    context_ptr context(qex_create_context());
    qex_context* c = context.get();
    int64_t value = -1;
    ASSERT_EQ(qex_get_parameter(c, QEX_PARAM_THREADS, &value), QEX_OK);
    // The default thread count is held to a lower bound alone, where the parameters in the table
    // below have one exact default.
    EXPECT_GE(value, 1);
    const struct {
        int parameter;
        int64_t default_value;
    } defaults[] = {{QEX_PARAM_LEVEL, 5},
                    {QEX_PARAM_FORM, QEX_FORM_COMPACT},       {QEX_PARAM_SALVAGE, 0},
                    {QEX_PARAM_CARRY_TABLES, 0}};
    for (const auto& one : defaults) {
        ASSERT_EQ(qex_get_parameter(c, one.parameter, &value), QEX_OK);
        EXPECT_EQ(value, one.default_value) << one.parameter;
    }
    ASSERT_EQ(qex_get_parameter(c, QEX_PARAM_MEMORY_LIMIT, &value), QEX_OK);
    // The default memory limit is checked as a range, from 1 GiB (1 << 30 is 1,073,741,824 bytes)
    // to 4 GiB, both ends included.
    EXPECT_GE(value, int64_t(1) << 30);
    EXPECT_LE(value, int64_t(4) << 30);
    // The rows run in order on one context, so an accepted value stays until a later row replaces
    // it. They sit on the edges of the ranges: 64 threads pass and 65 do not, level 9 passes and
    // 10 does not. The last three rows name parameters that do not exist. The value 0 is missing
    // because it means the default and is tested after the loop.
    const struct {
        int parameter;
        int64_t value;
        int status;
    } settings[] = {
        {QEX_PARAM_THREADS, 3, QEX_OK},          {QEX_PARAM_THREADS, 64, QEX_OK},
        {QEX_PARAM_THREADS, 65, QEX_ERROR_ARGUMENT}, {QEX_PARAM_THREADS, -1, QEX_ERROR_ARGUMENT},
        {QEX_PARAM_MEMORY_LIMIT, 1 << 20, QEX_OK}, {QEX_PARAM_MEMORY_LIMIT, -1, QEX_ERROR_ARGUMENT},
        {QEX_PARAM_LEVEL, 1, QEX_OK},            {QEX_PARAM_LEVEL, 9, QEX_OK},
        {QEX_PARAM_LEVEL, 10, QEX_ERROR_ARGUMENT}, {QEX_PARAM_LEVEL, -1, QEX_ERROR_ARGUMENT},
        {QEX_PARAM_FORM, QEX_FORM_CONTAINER, QEX_OK}, {QEX_PARAM_FORM, 3, QEX_ERROR_ARGUMENT},
        {QEX_PARAM_SALVAGE, 1, QEX_OK},          {QEX_PARAM_SALVAGE, 2, QEX_ERROR_ARGUMENT},
        {QEX_PARAM_CARRY_TABLES, 1, QEX_OK},     {QEX_PARAM_CARRY_TABLES, -1, QEX_ERROR_ARGUMENT},
        {0, 1, QEX_ERROR_ARGUMENT}, {99, 1, QEX_ERROR_ARGUMENT}, {-5, 1, QEX_ERROR_ARGUMENT},
    };
    for (const auto& one : settings) {
        // For a parameter that does not exist the read fails too, and its status is ignored. Both
        // `before` and `after` start at 0, so the comparison below still holds as long as the
        // failed reads store nothing.
        int64_t before = 0;
        qex_get_parameter(c, one.parameter, &before);
        EXPECT_EQ(qex_set_parameter(c, one.parameter, one.value), one.status) << one.parameter << " " << one.value;
        if (one.status == QEX_OK) {
            ASSERT_EQ(qex_get_parameter(c, one.parameter, &value), QEX_OK);
            EXPECT_EQ(value, one.value);
        } else {
            // A refusal has to do two things: leave words in the context and keep the value that
            // was there. With 64 threads set, the refused 65 must still read back as 64.
            EXPECT_STRNE(qex_error_message(c), "");
            int64_t after = 0;
            qex_get_parameter(c, one.parameter, &after);
            EXPECT_EQ(after, before) << "a refused value changed parameter " << one.parameter;
        }
    }
    // 0 sets a parameter back to its default.
    ASSERT_EQ(qex_set_parameter(c, QEX_PARAM_FORM, 0), QEX_OK);
    // The loop left the form at QEX_FORM_CONTAINER, as its later value 3 was refused, so reading
    // the compact form here shows that the reset took place.
    ASSERT_EQ(qex_get_parameter(c, QEX_PARAM_FORM, &value), QEX_OK);
    EXPECT_EQ(value, QEX_FORM_COMPACT);
    int64_t lowest = 0;
    int64_t highest = 0;
    ASSERT_EQ(qex_parameter_bounds(QEX_PARAM_LEVEL, &lowest, &highest), QEX_OK);
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, 9);
    EXPECT_EQ(qex_parameter_bounds(99, &lowest, &highest), QEX_ERROR_ARGUMENT);
    // The exact texts are part of the contract checked here; a new version number or a reworded
    // status name has to be changed in these lines as well.
    EXPECT_STREQ(qex_version(), "0.1.0");
    EXPECT_STREQ(qex_status_name(QEX_ERROR_TOO_SMALL), "output buffer too small");
    // A number that is no status still gives a text, so callers can print whatever they hold
    // without checking it first.
    EXPECT_STREQ(qex_status_name(1000), "unknown status");
}

// Every file packs in both forms into what the packer and the compact file
// make, unpacks byte for byte, and the bytes do not depend on the threads.
TEST(api_round_trip, every_file_in_both_forms) {
    // The three contexts differ in form and thread count and are used again for every file, so the
    // loop also shows that what one file leaves behind does not change the next one's result.
    context_ptr compact = make_context(QEX_FORM_COMPACT, 1);
    context_ptr compact_threads = make_context(QEX_FORM_COMPACT, 4);
    context_ptr container = make_context(QEX_FORM_CONTAINER, 3);
    for (const named_file& file : test_jpeg_files(8)) {
        SCOPED_TRACE(file.name);
        const std::vector<uint8_t> packed = pack(compact.get(), file.bytes);
        EXPECT_EQ(pack(compact_threads.get(), file.bytes), packed);
        EXPECT_EQ(qex_is_packed(packed.data(), packed.size()), 1);
        EXPECT_EQ(qex_is_packed(file.bytes.data(), file.bytes.size()), 0);
        // From here to the release calls the expected bytes are made with the internal functions
        // instead of the public interface. The container comes first, because the compact file is
        // built from it together with the JPEG file.
        size_t container_size = 0;
        pack_report report;
        conversion_context conversion{};
        container_storage storage{};
        ASSERT_TRUE(pack_and_prove(conversion, storage, file.bytes.data(), file.bytes.size(), container_size, report));
        // The container is copied out of `storage` before that is released on the next line; the
        // compact file below is made from the copy.
        const std::vector<uint8_t> proven(storage.data, storage.data + container_size);
        release_container_storage(storage);
        std::vector<uint8_t> expected;
        compact_context bands{};
        // The compact context borrows the pool inside `conversion` and does not own it. That is
        // why `bands` is freed before `conversion` further down; the other order would free the
        // pool while it is still referred to.
        bands.pool = &conversion.pool;
        ASSERT_TRUE(succeeded(make_compact_file(bands, proven.data(), proven.size(), file.bytes.data(),
                                                file.bytes.size(), 1, 5, expected)));
        free_compact_context(bands);
        free_conversion_context(conversion);
        EXPECT_EQ(packed, expected) << "not the compact file the command writes";
        EXPECT_EQ(pack(container.get(), file.bytes), proven) << "not the container the command writes";
        uint64_t stated = 0;
        EXPECT_EQ(qex_unpacked_size(packed.data(), packed.size(), &stated), QEX_OK);
        EXPECT_EQ(stated, file.bytes.size());
        // A compact file states the length of its JPEG file and a container does not, so the
        // container is answered with a status of its own, not with a guess.
        EXPECT_EQ(qex_unpacked_size(proven.data(), proven.size(), &stated), QEX_ERROR_SIZE_UNKNOWN);
        // Each context unpacks both forms, whatever form it is set to pack. The form parameter
        // governs packing; unpacking goes by the bytes it is given.
        for (qex_context* context : {compact.get(), compact_threads.get(), container.get()}) {
            std::vector<uint8_t> jpeg;
            EXPECT_EQ(unpack(context, packed, jpeg), QEX_OK) << qex_error_message(context);
            EXPECT_EQ(jpeg, file.bytes);
            // Success has to leave the error text empty, so that a message from an earlier failure
            // is not taken for one about this call.
            EXPECT_STREQ(qex_error_message(context), "");
            EXPECT_EQ(unpack(context, proven, jpeg), QEX_OK) << qex_error_message(context);
            EXPECT_EQ(jpeg, file.bytes);
        }
        // The two memory figures are estimates, so they are held to a lower bound: more than three
        // times the JPEG file. For a file of 100,000 bytes each has to be above 300,000.
        EXPECT_GT(qex_pack_memory(compact.get(), file.bytes.data(), file.bytes.size()), 3 * file.bytes.size());
        EXPECT_GT(qex_unpack_memory(compact.get(), packed.data(), packed.size()), 3 * file.bytes.size());
        EXPECT_LE(packed.size(), qex_pack_bound(file.bytes.size()));
    }
    // Trimming must leave the context usable: the round trip after it runs on the same context and
    // has to give the sample back.
    qex_trim_context(compact.get());
    std::vector<uint8_t> jpeg;
    EXPECT_EQ(unpack(compact.get(), pack(compact.get(), sample()), jpeg), QEX_OK);
    EXPECT_EQ(jpeg, sample());
}

// Too small a buffer: the size needed is told and not a byte is written.
TEST(api_round_trip, too_small_a_buffer_is_left_alone) {
    for (int64_t form : {QEX_FORM_COMPACT, QEX_FORM_CONTAINER}) {
        SCOPED_TRACE(form);
        context_ptr context = make_context(form);
        qex_context* c = context.get();
        const std::vector<uint8_t> packed = pack(c, sample());
        size_t written = 0;
        // A null buffer of size 0 is allowed and is the way to ask for the size: the status is
        // QEX_ERROR_TOO_SMALL and `written` holds what a second call needs, which the pack helper
        // relies on.
        EXPECT_EQ(qex_pack(c, sample().data(), sample().size(), nullptr, 0, &written), QEX_ERROR_TOO_SMALL);
        EXPECT_EQ(written, packed.size());
        EXPECT_STRNE(qex_error_message(c), "");
        // The buffer is really 64 bytes longer than the packed file, while the call is told one
        // byte less than needed. The filler 0xAB then shows a write anywhere, within the stated
        // size or past it.
        std::vector<uint8_t> out(packed.size() + 64, 0xAB);
        // Set back to 0 because the call before left the right answer here; without this the check
        // below could pass on the old value.
        written = 0;
        EXPECT_EQ(qex_pack(c, sample().data(), sample().size(), out.data(), packed.size() - 1, &written),
                  QEX_ERROR_TOO_SMALL);
        EXPECT_EQ(written, packed.size());
        // The count equals the length of the buffer only if not one filler byte changed, so even a
        // partly written result fails.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), std::ptrdiff_t(out.size()));
        std::vector<uint8_t> jpeg(sample().size() + 64, 0xCD);
        written = 0;
        EXPECT_EQ(qex_unpack(c, packed.data(), packed.size(), jpeg.data(), sample().size() - 1, &written),
                  QEX_ERROR_TOO_SMALL);
        EXPECT_EQ(written, sample().size());
        EXPECT_EQ(std::count(jpeg.begin(), jpeg.end(), 0xCD), std::ptrdiff_t(jpeg.size()));
        // A buffer of exactly the right size has to be enough, with no spare byte asked for. The
        // byte just after it must still be 0xCD, which catches a write one past the stated end.
        EXPECT_EQ(qex_unpack(c, packed.data(), packed.size(), jpeg.data(), sample().size(), &written), QEX_OK);
        EXPECT_EQ(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + written), sample());
        EXPECT_EQ(jpeg[sample().size()], 0xCD);
    }
}

// The container made of the sample, cut inside its coefficient arrays.
std::vector<uint8_t> cut_container() {
    // Other tests rely on how this input is judged: unpacking and inspecting it give
    // QEX_ERROR_SALVAGEABLE, since a part of the picture can be rebuilt, while qex_list calls it
    // QEX_ERROR_DAMAGED.
    context_ptr context = make_context(QEX_FORM_CONTAINER);
    std::vector<uint8_t> container = pack(context.get(), sample());
    container.resize(container.size() / 2);
    return container;
}

// Each input is made from a good file by one change, so the status and the words can be traced to
// that change. The positions are fixed offsets in the two formats and have to follow if a layout
// changes.
TEST(api_errors, wrong_and_damaged_inputs) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    const std::vector<uint8_t> packed = pack(c, sample());
    context_ptr container_context = make_context(QEX_FORM_CONTAINER);
    const std::vector<uint8_t> container = pack(container_context.get(), sample());
    const std::vector<uint8_t> noise = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> other_version = packed;
    // Byte 4 of a compact file is its format version, and the 9 written here comes back in the
    // expected message.
    other_version[4] = 9;
    std::vector<uint8_t> cut_short(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
    std::vector<uint8_t> wrong_checksum = packed;
    // Flips one bit of the stored checksum. The coded picture is untouched and decodes, so the
    // failure comes from the comparison at the very end.
    wrong_checksum[16] ^= 1;
    std::vector<uint8_t> wrong_band = packed;
    // Three quarters of the way in lies coded data. Which check notices the damage depends on the
    // bytes, so the table asks for the status and leaves the words open.
    wrong_band[wrong_band.size() * 3 / 4] ^= 0x40;
    std::vector<uint8_t> old_container = container;
    // Byte 2 of a container is its format version; the current one is 24, as what_info_shows
    // expects.
    old_container[2] = 23;
    std::vector<uint8_t> huge_container = packed;
    // The length is stored with its lowest byte first, so 0x80 in its fourth byte adds 0x80 << 24,
    // or 2,147,483,648. The file itself stays small: it must be refused for the size it states,
    // before memory of that size is asked for.
    huge_container[27] = 0x80;  // the container's length, 2 GiB
    // The rows hold references, not copies. The temporary vector from cut_container() lives as
    // long as the table because it is bound inside a braced initializer; built through a
    // constructor or a helper function, the row would refer to a vector that is gone.
    const struct {
        const char* name;
        const std::vector<uint8_t>& bytes;
        int status;
        const char* words;  // the start of the message
    } cases[] = {
        {"a JPEG file", sample(), QEX_ERROR_NOT_PACKED, "a JPEG file, not a packed one"},
        {"noise", noise, QEX_ERROR_NOT_PACKED, "not a packed file"},
        {"another compact version", other_version, QEX_ERROR_VERSION, "a compact file of format version 9"},
        {"a compact file cut short", cut_short, QEX_ERROR_DAMAGED, ""},
        {"a wrong checksum", wrong_checksum, QEX_ERROR_DAMAGED, "the rebuilt JPEG file does not have"},
        {"a damaged band", wrong_band, QEX_ERROR_DAMAGED, ""},
        {"a compact file beyond the memory limit", huge_container, QEX_ERROR_TOO_LARGE,
         "the compact file states a size beyond the memory limit"},
        {"another container version", old_container, QEX_ERROR_VERSION, "a container of format version 23"},
        {"a container cut short", cut_container(), QEX_ERROR_SALVAGEABLE, "does not convert: "},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        std::vector<uint8_t> jpeg;
        EXPECT_EQ(unpack(c, one.bytes, jpeg), one.status);
        // rfind with position 0 looks at the start of the message alone, so the result 0 means
        // that the message begins with the words. Empty words match whatever is there, which is
        // why the next check asks separately for a message that is not empty.
        EXPECT_EQ(std::string(qex_error_message(c)).rfind(one.words, 0), 0u) << qex_error_message(c);
        EXPECT_STRNE(qex_error_message(c), "");
        if (!qex_is_packed(one.bytes.data(), one.bytes.size())) continue;  // inspected as a JPEG file
        qex_info info;
        // Inspection has to give the same verdict as unpacking, and it still fills the record on
        // failure: `works` is 0 and `problem` says why.
        EXPECT_EQ(qex_inspect(c, one.bytes.data(), one.bytes.size(), &info), one.status);
        EXPECT_EQ(info.works, 0);
        EXPECT_STRNE(info.problem, "");
    }
    // Pack refuses what it cannot pack.
    size_t written = 0;
    std::vector<uint8_t> out(1 << 16);
    // Both packed forms are recognised and refused, so packing twice by mistake does not wrap one
    // packed file in another.
    EXPECT_EQ(qex_pack(c, packed.data(), packed.size(), out.data(), out.size(), &written), QEX_ERROR_ALREADY_PACKED);
    EXPECT_EQ(qex_pack(c, container.data(), container.size(), out.data(), out.size(), &written),
              QEX_ERROR_ALREADY_PACKED);
    EXPECT_EQ(qex_pack(c, noise.data(), noise.size(), out.data(), out.size(), &written), QEX_ERROR_NOT_JPEG);
    uint64_t size = 0;
    EXPECT_EQ(qex_unpacked_size(sample().data(), sample().size(), &size), QEX_ERROR_NOT_PACKED);
    EXPECT_EQ(qex_unpacked_size(other_version.data(), other_version.size(), &size), QEX_ERROR_VERSION);
    // Twenty bytes reach past the version in byte 4 but end before the container length in bytes
    // 24 to 27. The kind of file is known and its header is incomplete, so the answer is damage
    // and not QEX_ERROR_NOT_PACKED.
    EXPECT_EQ(qex_unpacked_size(packed.data(), 20, &size), QEX_ERROR_DAMAGED);
    // A limit below what the file needs.
    context_ptr small = make_context();
    ASSERT_EQ(qex_set_parameter(small.get(), QEX_PARAM_MEMORY_LIMIT, 1 << 20), QEX_OK);
    const std::vector<uint8_t> photo = read_file(QEX_SOURCE_DIR "/samples/progressive.jpg");
    EXPECT_EQ(qex_pack(small.get(), photo.data(), photo.size(), out.data(), out.size(), &written),
              photo.size() * 4 > (1 << 19) ? QEX_ERROR_TOO_LARGE : QEX_OK);
}

// The same input goes twice through the same context with one parameter changed in between, so the
// change of status can come from nothing else.
TEST(api_errors, salvage_is_a_parameter) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    const std::vector<uint8_t> cut = cut_container();
    std::vector<uint8_t> jpeg;
    // Without the parameter the call refuses, but with a status of its own, which tells the caller
    // that a second try with salvage on is worth making.
    EXPECT_EQ(unpack(c, cut, jpeg), QEX_ERROR_SALVAGEABLE);
    ASSERT_EQ(qex_set_parameter(c, QEX_PARAM_SALVAGE, 1), QEX_OK);
    EXPECT_EQ(unpack(c, cut, jpeg), QEX_OK);
    // The rebuilt picture lacks what was cut away, so there is no exact file to compare with; the
    // test asks for some bytes, the success status and a warning.
    EXPECT_GT(jpeg.size(), 0u);
    // A salvaged file is a success, so the note about the damage goes to the warning text and the
    // error text stays empty. A caller that looks at the status alone would miss it.
    EXPECT_EQ(std::string(qex_warning_message(c)).rfind("damaged container (", 0), 0u) << qex_warning_message(c);
    EXPECT_STREQ(qex_error_message(c), "");
}

// What the write function `collect` was handed, with a limit on the calls it accepts. The default
// SIZE_MAX is out of reach in practice, so the function accepts everything unless a test sets a
// lower number.
struct collected {
    std::vector<uint8_t> bytes;
    size_t calls = 0;
    size_t stop_after = SIZE_MAX;  // calls
};

int collect(void* user, const void* bytes, size_t count) {
    collected& into = *static_cast<collected*>(user);
    // The call is counted before the bytes are taken, and the refused call stores nothing. With
    // stop_after = 0 the first call already returns 1; with 2, the first two are kept and the
    // third is refused.
    if (into.calls++ >= into.stop_after) return 1;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    into.bytes.insert(into.bytes.end(), from, from + count);
    return 0;
}

TEST(api_unpack_to, the_write_function_gets_the_file_in_order) {
    for (int64_t form : {QEX_FORM_COMPACT, QEX_FORM_CONTAINER}) {
        context_ptr context = make_context(form);
        qex_context* c = context.get();
        for (const named_file& file : test_jpeg_files(2)) {
            SCOPED_TRACE(file.name + " form " + std::to_string(form));
            const std::vector<uint8_t> packed = pack(c, file.bytes);
            // A fresh collector for each direction, since `collect` appends and a shared one would
            // hold the packed file and the JPEG file one after the other.
            collected packed_into;
            uint64_t written = 0;
            EXPECT_EQ(qex_pack_to(c, file.bytes.data(), file.bytes.size(), collect, &packed_into, &written), QEX_OK);
            EXPECT_EQ(packed_into.bytes, packed);
            EXPECT_EQ(written, packed.size());
            // The facts describe the latest pack of this context, so they are read here, before
            // the loop packs another file with it.
            qex_pack_info facts;
            ASSERT_EQ(qex_last_pack_info(c, &facts), QEX_OK);
            EXPECT_EQ(facts.whole_file, 0);
            // The container size is told in both forms, also when the output is the compact file.
            // It exceeds the JPEG file's size because a container holds the coefficients as
            // arrays, without the entropy coding.
            EXPECT_GT(facts.container_size, file.bytes.size());
            collected into;
            EXPECT_EQ(qex_unpack_to(c, packed.data(), packed.size(), collect, &into, &written), QEX_OK)
                << qex_error_message(c);
            EXPECT_EQ(into.bytes, file.bytes);
            EXPECT_EQ(written, file.bytes.size());
        }
    }
    // A large file comes in several pieces; the function stops the unpack.
    const std::vector<uint8_t> photo = test_jpeg_files(0).back().bytes;
    context_ptr context = make_context();
    const std::vector<uint8_t> packed = pack(context.get(), photo);
    collected stopped;
    stopped.stop_after = 0;
    // Starts at 7 so that the 0 expected below can only have been stored by the call, even though
    // the call fails.
    uint64_t written = 7;
    EXPECT_EQ(qex_unpack_to(context.get(), packed.data(), packed.size(), collect, &stopped, &written),
              QEX_ERROR_WRITE);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(stopped.bytes.empty());
    // A checksum that does not match fails after the bytes were handed.
    std::vector<uint8_t> wrong = packed;
    // The same bit of the stored checksum as in wrong_and_damaged_inputs. The picture data is
    // intact, so the pieces handed over add up to the right file and still end in an error.
    wrong[16] ^= 1;
    collected into;
    EXPECT_EQ(qex_unpack_to(context.get(), wrong.data(), wrong.size(), collect, &into, &written), QEX_ERROR_DAMAGED);
    // The write function has received a complete file before the verdict is known, so a caller has
    // to wait for QEX_OK before keeping what it wrote.
    EXPECT_EQ(into.bytes, photo);
}

TEST(api_inspect, what_info_shows) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    // One record serves all the inspections of this test and is filled anew by each, so a value
    // needed later has to be copied out first.
    qex_info info;
    ASSERT_EQ(qex_inspect(c, sample().data(), sample().size(), &info), QEX_OK) << qex_error_message(c);
    EXPECT_EQ(info.kind, QEX_KIND_JPEG);
    EXPECT_EQ(info.works, 1);
    EXPECT_EQ(info.input_size, sample().size());
    EXPECT_STREQ(info.frame_name, "baseline (SOF0)");
    EXPECT_EQ(info.component_count, 3);
    EXPECT_EQ(info.components[0].h_sampling, 2);
    EXPECT_EQ(info.components[0].v_sampling, 2);
    EXPECT_EQ(info.scan_count, 1u);
    EXPECT_EQ(info.scans[0].component_count, 3);
    EXPECT_EQ(info.scans[0].spectral_end, 63);
    EXPECT_EQ(info.has_trailing_size, 1);
    EXPECT_GT(info.container_size, sample().size());
    EXPECT_EQ(info.recorded_count, 0u);
    // The width and the packed size are saved before the next inspection overwrites them: the
    // first is compared with what the compact file reports, the second with what pack really
    // makes.
    const int width = info.width;
    const uint64_t packed_size = info.packed_size;

    // A JPEG file is inspected as qex_pack packs it, in the context's form.
    const std::vector<uint8_t> packed = pack(c, sample());
    EXPECT_EQ(packed_size, packed.size());
    EXPECT_EQ(qex_inspect_memory(c, sample().data(), sample().size()),
              qex_pack_memory(c, sample().data(), sample().size()));
    ASSERT_EQ(qex_inspect(c, packed.data(), packed.size(), &info), QEX_OK) << qex_error_message(c);
    EXPECT_EQ(info.kind, QEX_KIND_COMPACT);
    // Two version numbers show up for one compact file: 2 is that of the compact format itself and
    // 24, checked below, that of the container it stands for.
    EXPECT_EQ(info.format_version, 2);
    EXPECT_EQ(info.level, 5);
    EXPECT_STRNE(info.model_name, "");
    EXPECT_EQ(info.has_checksum, 1);
    EXPECT_EQ(info.jpeg_size, sample().size());
    // The checksum is worked out afresh from the sample with the internal function, so it does not
    // merely repeat a value that the library stored.
    EXPECT_EQ(info.checksum, jpeg_checksum(sample().data(), sample().size()));
    EXPECT_GE(info.band_count, 1u);
    EXPECT_EQ(info.container_version, 24);
    EXPECT_EQ(info.works, 1);
    EXPECT_EQ(info.converts, 1);
    EXPECT_EQ(info.rebuilt_size, sample().size());
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.scan_count, 1u);

    context_ptr container_context = make_context(QEX_FORM_CONTAINER);
    const std::vector<uint8_t> container = pack(container_context.get(), sample());
    ASSERT_EQ(qex_inspect(c, container.data(), container.size(), &info), QEX_OK);
    EXPECT_EQ(info.kind, QEX_KIND_CONTAINER);
    EXPECT_EQ(info.format_version, 24);
    EXPECT_EQ(info.has_checksum, 0);
    EXPECT_EQ(info.container_size, container.size());
    // A container is already the result of packing, so no packed size is worked out for it and the
    // field reads 0, although this context is set to the compact form.
    EXPECT_EQ(info.packed_size, 0u);
    ASSERT_EQ(qex_inspect(container_context.get(), sample().data(), sample().size(), &info), QEX_OK);
    // The same JPEG file as at the start, through a context set to containers: the packed size now
    // is the container's, which shows that the figure follows the form parameter.
    EXPECT_EQ(info.packed_size, container.size());

    // A container that does not convert: its layout still shows.
    const std::vector<uint8_t> cut = cut_container();
    EXPECT_EQ(qex_inspect(c, cut.data(), cut.size(), &info), QEX_ERROR_SALVAGEABLE);
    // The two flags are separate: the container's layout can be read although its coefficients end
    // early, so the facts about the layout are there while `converts` is 0.
    EXPECT_EQ(info.container_readable, 1);
    EXPECT_EQ(info.converts, 0);
    // The record holds the bare reason. The context's message for the same failure starts with
    // "does not convert: ", and that prefix must not slip into this field, where the flag already
    // says it.
    EXPECT_EQ(std::string(info.problem).find("does not convert"), std::string::npos) << info.problem;
}

TEST(api_levels, bounds_and_default) {
    int64_t lowest = 0;
    int64_t highest = 0;
    ASSERT_EQ(qex_parameter_bounds(QEX_PARAM_LEVEL, &lowest, &highest), QEX_OK);
    // Ties the public constants to the bounds the library enforces. The test of parameters checks
    // the same bounds as plain numbers, so changing a constant alone shows up there.
    EXPECT_EQ(lowest, QEX_LEVEL_MIN);
    EXPECT_EQ(highest, QEX_LEVEL_MAX);
    context_ptr context = make_context();
    int64_t level = 0;
    ASSERT_EQ(qex_get_parameter(context.get(), QEX_PARAM_LEVEL, &level), QEX_OK);
    EXPECT_EQ(level, QEX_LEVEL_DEFAULT);
    EXPECT_GT(qex_helper_memory(), 0u);
}

// qex_list: what `qex list` shows, a compact file read without its bands.
TEST(api_list, what_list_shows) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    context_ptr container_context = make_context(QEX_FORM_CONTAINER);
    const std::vector<uint8_t> packed = pack(c, sample());
    const std::vector<uint8_t> container = pack(container_context.get(), sample());
    // Keeps nine tenths of the JPEG file. Unlike a cut container it still packs, and the packed
    // file records that its original was cut short, which the last two rows of the table look for.
    const std::vector<uint8_t> cut_jpeg(sample().begin(), sample().begin() + std::ptrdiff_t(sample().size() * 9 / 10));
    const std::vector<uint8_t> cut_packed = pack(c, cut_jpeg);
    // Here the rows own their bytes. For a JPEG file the packed size, version and level are those
    // of the file that packing would give with this context; the container row has level 0 and its
    // own version, 24.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int kind;
        uint64_t packed_size;
        uint64_t jpeg_size;
        int format_version;
        int level;
        const char* recorded_short;
    } cases[] = {
        {"a JPEG file", sample(), QEX_KIND_JPEG, packed.size(), sample().size(), 2, 5, ""},
        {"its compact file", packed, QEX_KIND_COMPACT, packed.size(), sample().size(), 2, 5, ""},
        {"its container", container, QEX_KIND_CONTAINER, container.size(), sample().size(), 24, 0, ""},
        {"a JPEG file cut short", cut_jpeg, QEX_KIND_JPEG, cut_packed.size(), cut_jpeg.size(), 2, 5, "cut short"},
        {"its compact file", cut_packed, QEX_KIND_COMPACT, cut_packed.size(), cut_jpeg.size(), 2, 5, "cut short"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        qex_listing listing;
        ASSERT_EQ(qex_list(c, one.bytes.data(), one.bytes.size(), &listing), QEX_OK) << qex_error_message(c);
        EXPECT_EQ(listing.kind, one.kind);
        EXPECT_EQ(listing.input_size, one.bytes.size());
        EXPECT_EQ(listing.packed_size, one.packed_size);
        EXPECT_EQ(listing.jpeg_size, one.jpeg_size);
        EXPECT_EQ(listing.format_version, one.format_version);
        EXPECT_EQ(listing.level, one.level);
        EXPECT_STREQ(listing.recorded_short, one.recorded_short);
        // The flag has to agree with the text: it is 1 exactly in the rows where a short phrase is
        // expected.
        EXPECT_EQ(listing.cut_short, one.recorded_short[0] != 0);
        EXPECT_EQ(listing.whole_file, 0);
        // Copied before the inspection below so that the two counts, of phrases listed and of
        // phrases inspected, can be compared side by side.
        const size_t phrases = listing.recorded_count;
        // The phrases are qex_inspect's.
        qex_info info;
        ASSERT_EQ(qex_inspect(c, one.bytes.data(), one.bytes.size(), &info), QEX_OK) << qex_error_message(c);
        EXPECT_EQ(info.recorded_count, phrases);
        EXPECT_EQ(phrases != 0, one.recorded_short[0] != 0);
    }
    // A compact file's bands are not decoded: one damaged near its end
    // lists, and does not convert.
    std::vector<uint8_t> damaged = packed;
    // The second byte from the end lies in the last band. XOR with a number other than 0 changes
    // the byte whatever it was, so the damage is certain.
    damaged[damaged.size() - 2] ^= 0x55;
    qex_listing listing;
    EXPECT_EQ(qex_list(c, damaged.data(), damaged.size(), &listing), QEX_OK) << qex_error_message(c);
    qex_info info;
    EXPECT_NE(qex_inspect(c, damaged.data(), damaged.size(), &info), QEX_OK);
    // What does not list, with the words the command prints.
    std::vector<uint8_t> other_version = packed;
    // The value 125 is written where the version stands and has to appear in the message, which
    // shows that the number is read from the file.
    other_version[4] = 125;
    const std::vector<uint8_t> noise(300, 0x42);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int status;
        const char* words;
    } refused[] = {
        {"another version", other_version, QEX_ERROR_VERSION,
         "a compact file of format version 125; this qex reads up to version"},
        {"a cut container", cut_container(), QEX_ERROR_DAMAGED, "the container ends inside the coefficients"},
        {"other bytes", noise, QEX_ERROR_NOT_JPEG, "does not pack: "},
    };
    for (const auto& one : refused) {
        SCOPED_TRACE(one.name);
        // The cut container is plain damage here, while unpack calls it salvageable. Listing has
        // no salvage to offer and tells just where the container ends.
        EXPECT_EQ(qex_list(c, one.bytes.data(), one.bytes.size(), &listing), one.status);
        EXPECT_EQ(std::string(qex_error_message(c)).rfind(one.words, 0), 0u) << qex_error_message(c);
    }
}

// The JPEG file handed over (qex_unpack_allocated) or left in the context
// (qex_unpack_in_context) is qex_unpack's, with its verdicts.
TEST(api_unpack_ways, handed_over_or_in_the_context) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    context_ptr container_context = make_context(QEX_FORM_CONTAINER);
    // The first two inputs convert; the third is the one on which the salvage setting makes a
    // difference, failing in the first round and giving a picture in the second.
    const std::vector<uint8_t> inputs[] = {pack(c, sample()), pack(container_context.get(), sample()),
                                           cut_container()};
    for (int salvage : {0, 1}) {
        ASSERT_EQ(qex_set_parameter(c, QEX_PARAM_SALVAGE, salvage), QEX_OK);
        for (const std::vector<uint8_t>& packed : inputs) {
            std::vector<uint8_t> expected;
            // qex_unpack through the helper sets the standard for each input and setting. The
            // other two ways must return the same status and the same bytes, whether that is
            // success or failure.
            const int status = unpack(c, packed, expected);
            void* buffer = nullptr;
            size_t size = 0;
            EXPECT_EQ(qex_unpack_allocated(c, packed.data(), packed.size(), &buffer, &size), status);
            const uint8_t* handed = static_cast<const uint8_t*>(buffer);
            // After a failure `expected` is empty, so the size must be 0 as well. A null pointer
            // plus 0 is a valid empty range, so this line needs no separate case for failures.
            EXPECT_EQ(std::vector<uint8_t>(handed, handed + size), expected);
            // The buffer belongs to the caller once handed over and goes back through the
            // library's own call, which also takes the null pointer that a failed unpack leaves
            // here.
            qex_free_buffer(buffer);
            const void* view = nullptr;
            EXPECT_EQ(qex_unpack_in_context(c, packed.data(), packed.size(), &view, &size), status);
            // The bytes stay the context's, so there is nothing to free; they are compared at
            // once, before the context is used for the next input.
            const uint8_t* bytes = static_cast<const uint8_t*>(view);
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);
        }
    }
}

// A copy of a container without its Huffman tables numbered 1 (the DHT
// segments of its header rewritten), so that it only converts with tables
// from elsewhere.
std::vector<uint8_t> without_tables_1(const std::vector<uint8_t>& container) {
    // The header starts at byte 10: two bytes, the version in byte 2, three more bytes, then the
    // header's length in bytes 6 to 9 with the lowest first. Bytes 0x34, 0x02, 0, 0 there mean
    // 0x234, or 564.
    const size_t prefix = 2 + 1 + 3 + 4;
    const size_t header_size = size_t(container[6]) | size_t(container[7]) << 8 | size_t(container[8]) << 16 |
                               size_t(container[9]) << 24;
    std::vector<uint8_t> header;
    // Walks the header from one JPEG segment to the next. This works because each entry here has a
    // length field; a marker without one, such as the start of image, would throw the walk off.
    for (size_t at = prefix; at < prefix + header_size;) {
        // JPEG lengths have the high byte first, the other way round from the container's own.
        // They count their two bytes but not the two of the marker, hence the steps of 2 + length.
        const size_t length = size_t(container[at + 2]) << 8 | container[at + 3];
        const uint8_t* segment = container.data() + at;
        if (segment[1] != 0xC4) {
            header.insert(header.end(), segment, segment + 2 + length);
        } else {
            std::vector<uint8_t> tables;
            // One DHT segment may hold several tables. Each is one byte of class and number, 16
            // counts of codes by length, and as many symbols as the counts add up to: counts with
            // a sum of 12 make a table of 29 bytes.
            for (size_t t = 4; t < 2 + length;) {
                size_t symbols = 0;
                for (int i = 0; i < 16; ++i) symbols += segment[t + 1 + i];
                // The low four bits are the table's number and the high four its class, so 0x01
                // and 0x11, the DC and the AC table numbered 1, are both dropped, while 0x00 and
                // 0x10 stay.
                if ((segment[t] & 0x0F) != 1) tables.insert(tables.end(), segment + t, segment + t + 17 + symbols);
                t += 17 + symbols;
            }
            // A segment that lost all its tables is left out altogether; one that kept some gets a
            // new length, the tables plus the two bytes of the length itself. Tables of 210 bytes
            // give 212, stored as 0x00, 0xD4.
            if (!tables.empty()) {
                const size_t new_length = tables.size() + 2;
                header.insert(header.end(), {0xFF, 0xC4, uint8_t(new_length >> 8), uint8_t(new_length)});
                header.insert(header.end(), tables.begin(), tables.end());
            }
        }
        at += 2 + length;
    }
    std::vector<uint8_t> out(container.begin(), container.begin() + std::ptrdiff_t(prefix));
    // The header is now shorter, so its stored length must be written again, lowest byte first.
    // With the old length a reader would take the first coefficients for header bytes.
    for (int i = 0; i < 4; ++i) out[6 + i] = uint8_t(header.size() >> (8 * i));
    out.insert(out.end(), header.begin(), header.end());
    // What follows the header is copied unchanged. The coefficients are therefore intact, and a
    // failure to convert comes from the missing tables.
    out.insert(out.end(), container.begin() + std::ptrdiff_t(prefix + header_size), container.end());
    return out;
}

// A conversion takes no Huffman table from an earlier one unless the
// context asks for it, and then only from its own.
TEST(api_tables, tables_are_carried_only_when_asked) {
    context_ptr maker = make_context(QEX_FORM_CONTAINER);
    const std::vector<uint8_t> container = pack(maker.get(), sample());
    const std::vector<uint8_t> lacking = without_tables_1(container);
    // Makes sure that the sample had tables numbered 1 to lose. If nothing were removed, the
    // conversions expected to fail below would succeed for the wrong reason.
    ASSERT_LT(lacking.size(), container.size());
    std::vector<uint8_t> jpeg;
    for (int threads : {1, 2}) {
        context_ptr context = make_context(QEX_FORM_COMPACT, threads);
        EXPECT_EQ(unpack(context.get(), lacking, jpeg), QEX_ERROR_DAMAGED);
        // The message of a context that has converted nothing yet is kept as the standard. After
        // the complete container has gone through the same context, the lacking one must fail with
        // the very same words, so nothing was left over.
        const std::string alone = qex_error_message(context.get());
        EXPECT_NE(alone.find("Huffman"), std::string::npos) << alone;
        EXPECT_EQ(unpack(context.get(), container, jpeg), QEX_OK);
        EXPECT_EQ(unpack(context.get(), lacking, jpeg), QEX_ERROR_DAMAGED);
        EXPECT_EQ(qex_error_message(context.get()), alone);
    }
    context_ptr carrying = make_context();
    ASSERT_EQ(qex_set_parameter(carrying.get(), QEX_PARAM_CARRY_TABLES, 1), QEX_OK);
    // The order matters: the complete container has to be converted first, since its tables are
    // what the next call borrows.
    EXPECT_EQ(unpack(carrying.get(), container, jpeg), QEX_OK);
    EXPECT_EQ(unpack(carrying.get(), lacking, jpeg), QEX_OK) << qex_error_message(carrying.get());
    // The tables are the context's own: another context's conversions in
    // between neither take them nor change them.
    context_ptr other = make_context();
    // This context has no tables of its own and did not ask to carry them, so it must fail even
    // though `carrying` holds them at this moment.
    EXPECT_EQ(unpack(other.get(), lacking, jpeg), QEX_ERROR_DAMAGED);
    EXPECT_EQ(unpack(carrying.get(), lacking, jpeg), QEX_OK);
}

}  // namespace

namespace {

// JPEG files with embedded images: the JPEG files of the golden files of
// compact format version 3.
std::vector<uint8_t> embedded_seed(const std::string& name) {
    return read_file(std::string(QEX_SOURCE_DIR) + "/fuzz/seeds/embedded_fuzz/" + name);
}

// The collector for this part: it appends each piece and returns 0, so it does not stop a call.
int unpack_to_vector(void* user, const void* bytes, size_t count) {
    auto& out = *static_cast<std::vector<uint8_t>*>(user);
    out.insert(out.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
    return 0;
}

TEST(api_embedded, images_in_a_jpeg_file_are_packed_and_told) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    const std::vector<uint8_t> jpeg = embedded_seed("twice.jpg");
    const std::vector<uint8_t> packed = pack(c, jpeg);
    // The pack helper returns an empty vector after a failure; this stops the test before byte 4,
    // the format version, is read from it.
    ASSERT_GT(packed.size(), 4u);
    EXPECT_EQ(packed[4], compact_embedding_version);
    uint64_t stated = 0;
    EXPECT_EQ(qex_unpacked_size(packed.data(), packed.size(), &stated), QEX_OK);
    EXPECT_EQ(stated, jpeg.size());
    std::vector<uint8_t> back;
    ASSERT_EQ(unpack(c, packed, back), QEX_OK) << qex_error_message(c);
    EXPECT_TRUE(back == jpeg);
    std::vector<uint8_t> handed;
    ASSERT_EQ(qex_unpack_to(c, packed.data(), packed.size(), unpack_to_vector, &handed, nullptr), QEX_OK);
    EXPECT_TRUE(handed == jpeg);
    qex_info info;
    ASSERT_EQ(qex_inspect(c, packed.data(), packed.size(), &info), QEX_OK) << qex_error_message(c);
    EXPECT_EQ(info.format_version, 3);
    EXPECT_EQ(info.jpeg_size, jpeg.size());
    EXPECT_EQ(info.checksum, jpeg_checksum(jpeg.data(), jpeg.size()));
    EXPECT_EQ(info.works, 1);
    // ASSERT, not EXPECT, because the next lines read the first two entries and mean something
    // only if both were filled.
    ASSERT_EQ(info.embedded_count, 2u);
    EXPECT_STREQ(info.embedded[0].kind, "Photoshop thumbnail");
    EXPECT_GT(info.embedded[0].packed_size, 0u);
    EXPECT_EQ(info.embedded[1].packed_size, 0u);  // the EXIF copy repeats it
    ASSERT_EQ(qex_inspect(c, jpeg.data(), jpeg.size(), &info), QEX_OK);
    EXPECT_EQ(info.embedded_count, 2u);
    EXPECT_EQ(info.packed_size, packed.size());
    // Listed: the file's own line, the whole file's lengths and its images.
    qex_listing listing;
    // The JPEG file comes second on purpose: after the loop the record still describes it, and the
    // check of the kind that follows depends on that. Its version and sizes equal those of the
    // packed file because they foretell what packing gives.
    for (const std::vector<uint8_t>* bytes : {&packed, &jpeg}) {
        ASSERT_EQ(qex_list(c, bytes->data(), bytes->size(), &listing), QEX_OK) << qex_error_message(c);
        EXPECT_EQ(listing.format_version, 3);
        EXPECT_EQ(listing.packed_size, packed.size());
        EXPECT_EQ(listing.jpeg_size, jpeg.size());
    }
    EXPECT_EQ(listing.kind, QEX_KIND_JPEG);
    ASSERT_EQ(qex_list(c, packed.data(), packed.size(), &listing), QEX_OK);
    EXPECT_EQ(listing.kind, QEX_KIND_COMPACT);
    EXPECT_EQ(listing.embedded_count, 2u);
    // Packed alone, the file gives a compact file of version 2, as before.
    ASSERT_EQ(qex_set_parameter(c, QEX_PARAM_EMBEDDED, QEX_EMBEDDED_ALONE), QEX_OK);
    // The setting stays on the context, so this pack differs from the first one in nothing but the
    // treatment of the embedded images.
    const std::vector<uint8_t> alone = pack(c, jpeg);
    ASSERT_GT(alone.size(), 4u);
    EXPECT_EQ(alone[4], 2);
    // Shows the gain: packing the images along with the file makes it smaller than leaving them as
    // plain bytes.
    EXPECT_LT(packed.size(), alone.size());
    ASSERT_EQ(unpack(c, alone, back), QEX_OK);
    EXPECT_TRUE(back == jpeg);
    // A damaged image part fails, never another file.
    std::vector<uint8_t> damaged = packed;
    // Thirty bytes before the end lies in the part that holds the images, which shows that damage
    // there is noticed even when the main picture is intact.
    damaged[damaged.size() - 30] ^= 0x40;
    EXPECT_EQ(unpack(c, damaged, back), QEX_ERROR_DAMAGED);
}

}  // namespace

namespace {

// The output of a stream run with a limit counted in bytes, where `collected` above counts calls.
struct stream_bytes {
    std::vector<uint8_t> bytes;
    size_t stop_after;  // the write function asks to stop once this many bytes came (0: never)
};

int collect_stream(void* user, const void* bytes, size_t count) {
    stream_bytes& out = *static_cast<stream_bytes*>(user);
    // The bytes are kept before the limit is looked at, so the piece that reaches it is stored
    // too. With stop_after = 1 the first piece that is not empty is taken and the coder is then
    // told to stop.
    out.bytes.insert(out.bytes.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
    return out.stop_after && out.bytes.size() >= out.stop_after ? 1 : 0;
}

// Pushes `input` in pieces of `piece` bytes through a new coder of the
// context; the status of the run.
int run_stream(qex_context* context, bool compress, const std::vector<uint8_t>& input, size_t piece,
               stream_bytes& out, std::string& message) {
    // Either direction uses the same calls from here on. If no coder was made the result is -1 and
    // `message` keeps its old text. `piece` must be more than 0, or the loop below would not
    // advance.
    qex_stream* stream = compress ? qex_start_compressing(context, collect_stream, &out)
                                  : qex_start_decompressing(context, collect_stream, &out);
    if (!stream) return -1;
    int status = QEX_OK;
    // Stops at the first failed push, and finishing is skipped then, so the status returned is
    // that of the first failure. The last piece is what remains: 10,000 bytes in pieces of 4,099
    // go as 4,099, 4,099 and 1,802.
    for (size_t at = 0; at < input.size() && status == QEX_OK; at += piece) {
        status = qex_stream_push(stream, input.data() + at, std::min(piece, input.size() - at));
    }
    if (status == QEX_OK) status = qex_stream_finish(stream);
    // The text is copied into a string before the stream that owns it is freed.
    message = qex_stream_error_message(stream);
    qex_free_stream(stream);
    return status;
}

TEST(api_streams, any_bytes_with_jpeg_files_inside_round_trip_on_any_threads) {
    std::vector<uint8_t> input(100000);
    // The phrase has 17 characters, so i % 17 does not reach its closing zero byte. The repetition
    // makes this part compress well, which the size check below counts on.
    for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t("stream of words, "[i % 17]);
    for (const named_file& file : test_jpeg_files(3)) input.insert(input.end(), file.bytes.begin(), file.bytes.end());
    std::vector<uint8_t> first;
    for (int64_t threads : {1, 4}) {
        context_ptr context = make_context(QEX_FORM_COMPACT, threads);
        stream_bytes packed{{}, 0};
        std::string message;
        // The piece sizes, 4,099 here and 777 on the way back, bear no relation to each other or
        // to the files inside, so borders between pieces fall in the middle of things.
        ASSERT_EQ(run_stream(context.get(), true, input, 4099, packed, message), QEX_OK) << message;
        // The run with one thread sets the standard, and the run with four must give the same
        // bytes. A stream may therefore not depend on the order in which threads finish.
        if (first.empty()) first = packed.bytes;
        EXPECT_TRUE(packed.bytes == first);
        EXPECT_LT(packed.bytes.size(), input.size() / 2);
        stream_bytes back{{}, 0};
        ASSERT_EQ(run_stream(context.get(), false, packed.bytes, 777, back, message), QEX_OK) << message;
        EXPECT_TRUE(back.bytes == input);
        // Given to qex_unpack, a stream says what it is.
        std::vector<uint8_t> jpeg;
        EXPECT_EQ(unpack(context.get(), packed.bytes, jpeg), QEX_ERROR_NOT_PACKED);
        EXPECT_NE(std::string(qex_error_message(context.get())).find("a qex stream"), std::string::npos);
    }
}

TEST(api_streams, cut_damaged_foreign_and_stopped_streams_fail) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    const std::vector<uint8_t> input(300000, 'x');
    stream_bytes packed{{}, 0};
    std::string message;
    ASSERT_EQ(run_stream(c, true, input, input.size(), packed, message), QEX_OK);
    stream_bytes out{{}, 0};
    // One missing byte is enough: what was decoded may be complete, but without a whole end mark
    // the stream has to fail, since a cut at a convenient place would otherwise pass for the end.
    EXPECT_EQ(run_stream(c, false, std::vector<uint8_t>(packed.bytes.begin(), packed.bytes.end() - 1), 1000, out,
                         message),
              QEX_ERROR_DAMAGED);
    EXPECT_NE(message.find("cut short"), std::string::npos) << message;
    std::vector<uint8_t> damaged = packed.bytes;
    damaged[damaged.size() / 2] ^= 8;
    // The collector appends, so it is replaced before it is used again.
    out = stream_bytes{{}, 0};
    EXPECT_EQ(run_stream(c, false, damaged, 1000, out, message), QEX_ERROR_DAMAGED);
    EXPECT_NE(message.find("chunk 1"), std::string::npos) << message;
    out = stream_bytes{{}, 0};
    EXPECT_EQ(run_stream(c, false, sample(), 1000, out, message), QEX_ERROR_NOT_PACKED);
    // The limit of one byte makes the write function ask for a stop at the first output. That has
    // to come back as QEX_ERROR_WRITE, whether it happens during a push or at the finish.
    out = stream_bytes{{}, 1};
    EXPECT_EQ(run_stream(c, true, input, 1000, out, message), QEX_ERROR_WRITE);
    // A missing context or write function gives no stream at all, so a caller learns of it from
    // the null pointer and not from a status.
    EXPECT_EQ(qex_start_compressing(nullptr, collect_stream, &out), nullptr);
    EXPECT_EQ(qex_start_decompressing(c, nullptr, nullptr), nullptr);
    int64_t lowest = 0;
    int64_t highest = 0;
    ASSERT_EQ(qex_parameter_bounds(QEX_PARAM_STREAM_MEMORY, &lowest, &highest), QEX_OK);
    // The least memory for a stream is 16 MiB, 16,777,216 bytes, so the 1,000 tried next lies
    // below the bound and is refused.
    EXPECT_EQ(lowest, int64_t(16) << 20);
    EXPECT_EQ(qex_set_parameter(c, QEX_PARAM_STREAM_MEMORY, 1000), QEX_ERROR_ARGUMENT);
}

// Reads a stream in memory as a file is read where it lies, keeping what
// the survey asked: every read forward of the one before, none larger than
// a chunk's table, and the bytes read in all; fails at `fail_at` and beyond.
struct piece_reader {
    // The first two fields are set by the test and the others are filled by read_piece. Tests
    // initialise the record by position, so the order of the fields matters.
    const std::vector<uint8_t>* bytes;
    uint64_t fail_at;
    uint64_t last_offset;
    size_t largest_read;
    uint64_t bytes_read;
    bool backwards;
};

int read_piece(void* user, uint64_t offset, void* buffer, size_t size, size_t* got) {
    piece_reader& reader = *static_cast<piece_reader*>(user);
    // Judged by the bytes asked for, not by those that exist. With fail_at = 100, a read of 10 at
    // offset 90 passes and one of 11 fails. UINT64_MAX serves as a limit that is not reached.
    if (offset + size > reader.fail_at) return 1;
    // Reading again at the same offset is not counted as backwards. Once set, the flag stays set,
    // so one check at the end covers the whole survey.
    reader.backwards |= offset < reader.last_offset;
    reader.last_offset = offset;
    reader.largest_read = std::max(reader.largest_read, size);
    const std::vector<uint8_t>& bytes = *reader.bytes;
    *got = offset < bytes.size() ? std::min<size_t>(size, bytes.size() - size_t(offset)) : 0;
    // At or past the end nothing is copied, `*got` is 0 and the result is still 0: the end of the
    // input is no failure. For 100 bytes, a read of 8 at offset 96 gives 4.
    if (*got) std::memcpy(buffer, bytes.data() + offset, *got);
    reader.bytes_read += *got;
    return 0;
}

// Two streams one after another, of words and JPEG files (one of them twice),
// surveyed in memory and read in pieces: what their coders took in.
TEST(api_stream_survey, what_list_and_info_show_of_streams) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    std::vector<uint8_t> words(200000);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint8_t("a survey of words, "[i % 19]);
    const std::vector<named_file> files = test_jpeg_files(2);
    std::vector<uint8_t> input = words;
    uint64_t jpeg_bytes = 0;
    // The first file goes in twice, so three files are counted and one of them is a repeat.
    // `jpeg_bytes` counts the repeat in full, as the survey does.
    for (const named_file& file : {files[0], files[1], files[0]}) {
        input.insert(input.end(), file.bytes.begin(), file.bytes.end());
        jpeg_bytes += file.bytes.size();
    }
    std::string message;
    stream_bytes first{{}, 0};
    stream_bytes second{{}, 0};
    ASSERT_EQ(run_stream(c, true, input, input.size(), first, message), QEX_OK) << message;
    ASSERT_EQ(run_stream(c, true, words, words.size(), second, message), QEX_OK) << message;
    std::vector<uint8_t> both = first.bytes;
    both.insert(both.end(), second.bytes.begin(), second.bytes.end());

    qex_stream_survey in_memory;
    ASSERT_EQ(qex_survey_stream(c, both.data(), both.size(), &in_memory), QEX_OK) << qex_error_message(c);
    EXPECT_STREQ(in_memory.problem, "");
    EXPECT_EQ(in_memory.stream_size, both.size());
    EXPECT_EQ(in_memory.contents_size, input.size() + words.size());
    EXPECT_EQ(in_memory.streams, 2u);
    EXPECT_EQ(in_memory.format_version, 1);
    // Each of the two inputs fits into one chunk, so there is one chunk per stream, and the
    // largest is the whole first input.
    EXPECT_EQ(in_memory.chunks, 2u);
    EXPECT_EQ(in_memory.largest_chunk, input.size());
    EXPECT_GE(in_memory.chunk_size_limit, in_memory.largest_chunk);
    EXPECT_EQ(in_memory.jpeg_files, 3u);
    EXPECT_EQ(in_memory.jpeg_repeats, 1u);
    EXPECT_EQ(in_memory.jpeg_bytes, jpeg_bytes);
    EXPECT_GT(in_memory.jpeg_packed_bytes, 0u);
    // The bound is the size of the two different files, without the repeated one: a repeat must
    // not be charged as if it were packed again.
    EXPECT_LT(in_memory.jpeg_packed_bytes, files[0].bytes.size() + files[1].bytes.size());
    EXPECT_EQ(in_memory.cut_short, 0);

    piece_reader reader{&both, UINT64_MAX, 0, 0, 0, false};
    qex_stream_survey in_pieces;
    ASSERT_EQ(qex_survey_stream_from(c, read_piece, &reader, &in_pieces), QEX_OK) << qex_error_message(c);
    // Turns the numbers of a survey into a vector, so that one comparison covers them. A new field
    // in the record is compared only once it is added here.
    const auto facts = [](const qex_stream_survey& s) {
        return std::vector<uint64_t>{s.stream_size,  s.contents_size, s.streams,           uint64_t(s.format_version),
                                     s.chunk_size_limit, s.chunks,   s.largest_chunk,     s.jpeg_files,
                                     s.jpeg_repeats, s.jpeg_bytes,   s.jpeg_packed_bytes, uint64_t(s.cut_short)};
    };
    EXPECT_EQ(facts(in_pieces), facts(in_memory));
    EXPECT_FALSE(reader.backwards);
    // No read asks for more than 768 KiB, 786,432 bytes. With the check that offsets do not go
    // back, this shows that a survey needs little memory however long the stream is.
    EXPECT_LE(reader.largest_read, size_t(768) << 10);
    EXPECT_LT(reader.bytes_read, both.size() / 10);  // the records, not the bodies
}

// Each failure names its kind, its chunk and its place, in memory and in
// pieces alike.
TEST(api_stream_survey, cut_damaged_foreign_and_unreadable_inputs_fail) {
    context_ptr context = make_context();
    qex_context* c = context.get();
    const std::vector<uint8_t> words(50000, 'w');
    std::string message;
    stream_bytes one{{}, 0};
    ASSERT_EQ(run_stream(c, true, words, words.size(), one, message), QEX_OK) << message;
    std::vector<uint8_t> two = one.bytes;
    two.insert(two.end(), one.bytes.begin(), one.bytes.end());
    // The length of one stream, from which the places below are worked out. A stream is a header
    // of 8 bytes, a chunk header of 32, the chunk's body and an end mark of 32, so the second
    // stream's chunk starts at size + 8.
    const size_t size = one.bytes.size();
    const auto cut = [&](size_t length) { return std::vector<uint8_t>(two.begin(), two.begin() + ptrdiff_t(length)); };
    const auto changed = [&](size_t at) {
        std::vector<uint8_t> bytes = two;
        bytes[at] ^= 0x10;
        return bytes;
    };
    std::vector<uint8_t> trailing = two;
    trailing.push_back('x');
    // `chunk` counts across both streams from 1, and 0 means that the trouble is in no chunk.
    // `offset` is where the damaged part starts, not the changed or missing byte: a cut at 20 is
    // reported at 8, the start of the chunk header, and a change at size - 20 at size - 32, the
    // start of the end mark.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
        int cut_short;
        uint64_t chunk;
        uint64_t offset;
        std::string words;
    } cases[] = {
        {"empty", {}, QEX_ERROR_NOT_PACKED, 0, 0, 0, "not a qex stream"},
        {"a JPEG file", sample(), QEX_ERROR_NOT_PACKED, 0, 0, 0, "not a qex stream"},
        {"cut in the header", cut(6), QEX_ERROR_NOT_PACKED, 1, 0, 0, "cut short inside its header"},
        {"cut in the chunk header", cut(20), QEX_ERROR_DAMAGED, 1, 1, 8, "cut short after chunk 0"},
        {"cut in the body", cut(size - 40), QEX_ERROR_DAMAGED, 1, 1, 8, "cut short inside chunk 1"},
        {"cut before the end mark", cut(size - 32), QEX_ERROR_DAMAGED, 1, 0, size - 32, "before its end mark"},
        {"cut in the end mark", cut(size - 1), QEX_ERROR_DAMAGED, 1, 0, size - 32, "inside its end mark"},
        {"cut in the second stream's chunk", cut(size + 50), QEX_ERROR_DAMAGED, 1, 2, size + 8,
         "cut short inside chunk 2"},
        {"damaged chunk header", changed(size + 8 + 5), QEX_ERROR_DAMAGED, 0, 2, size + 8,
         "chunk 2 of the stream (at byte " + std::to_string(size + 8) + " of the input): the chunk header is damaged"},
        {"damaged end mark", changed(size - 20), QEX_ERROR_DAMAGED, 0, 0, size - 32, "the end mark is damaged"},
        {"bytes after the streams", trailing, QEX_ERROR_DAMAGED, 0, 0, 2 * size, "bytes that do not start another"},
    };
    for (const auto& one_case : cases) {
        SCOPED_TRACE(one_case.what);
        qex_stream_survey survey;
        // Each case runs in memory and then through the read function, into the same record. Both
        // ways have to agree on the status, the place and the words.
        for (bool pieces : {false, true}) {
            piece_reader reader{&one_case.bytes, UINT64_MAX, 0, 0, 0, false};
            const int status = pieces ? qex_survey_stream_from(c, read_piece, &reader, &survey)
                                      : qex_survey_stream(c, one_case.bytes.data(), one_case.bytes.size(), &survey);
            EXPECT_EQ(status, one_case.status) << survey.problem;
            EXPECT_EQ(survey.cut_short, one_case.cut_short);
            EXPECT_EQ(survey.problem_chunk, one_case.chunk);
            EXPECT_EQ(survey.problem_offset, one_case.offset);
            EXPECT_NE(std::string(survey.problem).find(one_case.words), std::string::npos) << survey.problem;
            EXPECT_STREQ(survey.problem, qex_error_message(c));
            // The total size of the streams is known only when they were read to the end, so it
            // stays 0 after a failure.
            EXPECT_EQ(survey.stream_size, 0u);
        }
    }
    // What was read before the damage is counted: the first stream whole.
    qex_stream_survey survey;
    const std::vector<uint8_t> damaged = changed(size + 8 + 5);
    // The damage is in the chunk header of the second stream, so the counts must be those of the
    // first alone: one stream, one chunk and 50,000 bytes of contents.
    ASSERT_EQ(qex_survey_stream(c, damaged.data(), damaged.size(), &survey), QEX_ERROR_DAMAGED);
    EXPECT_EQ(survey.streams, 1u);
    EXPECT_EQ(survey.chunks, 1u);
    EXPECT_EQ(survey.contents_size, words.size());
    // A read that fails fails the call, with its place: past the second
    // stream's header (8 bytes) and its chunk's (32), inside the chunk.
    piece_reader failing{&two, size + 8 + 32 + 1, 0, 0, 0, false};
    // A failed read has a status of its own, so that a fault of the disk or the network is not
    // reported as a damaged stream. The bytes themselves are whole here.
    EXPECT_EQ(qex_survey_stream_from(c, read_piece, &failing, &survey), QEX_ERROR_READ);
    EXPECT_EQ(survey.problem_chunk, 2u);
    EXPECT_STREQ(survey.problem, "the input could not be read");
    EXPECT_STREQ(qex_status_name(QEX_ERROR_READ), "read function failed");
}

}  // namespace
