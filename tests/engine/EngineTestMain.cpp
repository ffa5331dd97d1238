// Entry of the engine tests. As in the program, a write that meets the file-size limit fails
// instead of the system ending the process.
#include "engine/platform/Platform.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    trevanta::platform::ignoreFileSizeLimitSignal();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
