// Entry of the application tests: JUCE's GUI side is initialised once for the whole run (the
// hand-over posts to the message thread), and every JUCE assertion fails the test that raised it.
#include "app/WindowManagerState.h"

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

    // The main window's tests run on a bare X server, as the program does where no window
    // manager runs.
    trevanta::windowManager::prepareDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    AssertionCatcher catcher;
    juce::Logger::setCurrentLogger (&catcher);

    const auto result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
