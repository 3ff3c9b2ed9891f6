/*
 * Reads the environment on each call; an empty variable counts as unset.
 */
#include "support/TestData.h"

#include <cstdlib>

std::string TestDataFolder() {
    const char* override = std::getenv("KINOLOOM_TESTDATA_DIR");
    return override && *override ? override : KINOLOOM_TESTDATA_DEFAULT;
}
