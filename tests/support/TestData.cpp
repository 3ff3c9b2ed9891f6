#include "support/TestData.h"

#include <gtest/gtest.h>

#include <filesystem>

std::string TestDataDir() {
    const std::string folder = TestDataFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // Once per test, so a missing folder reads as one clear line, not a cascade.
        static const ::testing::TestInfo* reported = nullptr;
        const ::testing::TestInfo* current =
            ::testing::UnitTest::GetInstance()->current_test_info();
        if (current != reported) {
            reported = current;
            ADD_FAILURE() << "The shared test pictures are missing: no folder " << folder
                          << " (set KINOLOOM_TESTDATA_DIR to the testdata folder)";
        }
    }
    return folder;
}
