// A status as a GoogleTest assertion: success, or a failure that shows its
// code's name and its message.
#pragma once
#include <gtest/gtest.h>

#include "base/status.h"

inline ::testing::AssertionResult succeeded(const status& outcome) {
    if (!failed(outcome)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status_name(outcome.code) << ": " << outcome.message;
}
