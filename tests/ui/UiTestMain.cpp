// Entry of the user-interface tests: JUCE's GUI side is initialised once for the whole run,
// and every JUCE assertion (logged in release builds too) fails the test that raised it.
#include "ui/DisplayPreparation.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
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
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Every test has a bare Xvfb of its own: the atoms that a window manager would have made
    // are made here, so windows, menus and dialogs open as they do for the program.
    trevanta::windowManager::prepareDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    AssertionCatcher catcher;
    juce::Logger::setCurrentLogger (&catcher);

    const auto result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
