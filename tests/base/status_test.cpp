// The status type: failures from status_damaged on, formatted messages kept
// by the record (cut at its capacity), a warning that is no failure.
#include <gtest/gtest.h>

#include <string>

#include "base/status.h"

namespace {

TEST(status, failures_are_the_codes_from_damaged_on) {
    EXPECT_FALSE(failed(status_success));
    EXPECT_FALSE(failed(status{status_warning, "unknown marker found: FF 99"}));
    for (status_code code : {status_damaged, status_unsupported, status_too_large, status_out_of_memory,
                             status_invalid_argument, status_io}) {
        SCOPED_TRACE(status_name(code));
        EXPECT_TRUE(failed(code));
        EXPECT_TRUE(failed(failure(code, "x")));
        EXPECT_STRNE(status_name(code), "unknown status");
    }
}

TEST(status, a_record_keeps_the_formatted_message_and_its_code) {
    status_record record{};
    clear_status(record);
    EXPECT_EQ(status_of(record).code, status_ok);
    EXPECT_STREQ(status_of(record).message, "");
    EXPECT_FALSE(fail(record, status_unsupported, "sof%i marker found", 3));
    EXPECT_EQ(record.code, status_unsupported);
    EXPECT_STREQ(status_of(record).message, "sof3 marker found");
    warn(record, "unknown marker found: FF %2X", 0x99u);
    EXPECT_EQ(record.code, status_warning);
    EXPECT_STREQ(record.message, "unknown marker found: FF 99");
    // A code that is no failure still fails.
    fail(record, status_ok, "no code");
    EXPECT_TRUE(failed(record.code));
    // A long message is cut to the record.
    fail(record, status_damaged, "%s", std::string(1000, 'x').c_str());
    EXPECT_EQ(std::string(record.message).size(), size_t(status_message_capacity - 1));
}

}  // namespace
