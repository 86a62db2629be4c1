// The test program's entry point; with the holder switch it plays a second program instance.
#include <gtest/gtest.h>

#include <cstring>

#include "core/records/patterns.h"
#include "tests/main_windows/support/child.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kt::testing::holdMutexSwitch) == 0) {
        return kt::testing::runMutexHolder(argc, argv);
    }
    kt::compilePatterns();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
