// The shared test pictures (real JPEG files that stay outside the repository).
#pragma once

#include <string>

// The folder: $KINOLOOM_TESTDATA_DIR when set, else the one the build found beside the
// source tree. A test that asks for it while it is missing fails with one line naming it.
std::string TestDataDir();

// The same folder for programs that are no tests (the fuzz targets' seed makers): where
// it should be, whether or not it is there.
std::string TestDataFolder();
