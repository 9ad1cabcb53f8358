// The test programs' entry: the process settings the commands take from the
// environment (QEX_ENCODER_PATH: the suite runs a test program once for each
// build of the hot loops), then the tests.
#include <gtest/gtest.h>

#include "environment_settings.h"

int main(int argc, char** argv) {
    take_environment_settings();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
