#pragma once

// The entry that the GUI-side test executables share: JUCE's GUI side is initialised once for
// the whole run, and every JUCE assertion (logged in release builds too) fails the test that
// raised it.

#include "engine/platform/Platform.h"
#include "ui/DisplayPreparation.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace trevanta::testing
{
    /** Turns each JUCE assertion logged while it is the current logger into a test failure;
        any other message goes to the error stream. */
    class AssertionCatcher final : public juce::Logger
    {
    public:
        void logMessage (const juce::String& message) override
        {
            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
            else
                std::cerr << message << std::endl;
        }
    };

    /** Runs every test of the executable. The tests run on a bare X server (each ui test has
        an Xvfb of its own): the atoms that a window manager would have made are made first, so
        windows, menus and dialogs open as they do for the program. */
    inline int runGuiTests (int argc, char** argv)
    {
        ::testing::InitGoogleTest (&argc, argv);

        // As in the program: a write that meets the file-size limit fails instead of the
        // system ending the process.
        trevanta::platform::ignoreFileSizeLimitSignal();
        trevanta::windowManager::prepareDisplay();
        juce::ScopedJuceInitialiser_GUI juce;
        AssertionCatcher catcher;
        juce::Logger::setCurrentLogger (&catcher);

        const auto result = RUN_ALL_TESTS();

        juce::Logger::setCurrentLogger (nullptr);
        return result;
    }
}
