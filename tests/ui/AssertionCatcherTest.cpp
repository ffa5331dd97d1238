#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <juce_core/juce_core.h>

namespace
{
    // The painting tests rely on JUCE's assertions reaching the test main's logger, which turns
    // them into failures; this holds in release builds only while JUCE_LOG_ASSERTIONS is on.
    TEST (AssertionCatcher, JuceAssertionsFailTheTest)
    {
        EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE Assertion failure");
        EXPECT_NONFATAL_FAILURE (jassert (1 + 1 == 3), "AssertionCatcherTest.cpp");
    }
}
