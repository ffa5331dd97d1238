// Entry of the application tests: JUCE's GUI side is initialised once for the whole run (the
// hand-over posts to the message thread), and every JUCE assertion fails the test that raised it.
#include "support/GuiTestMain.h"

int main (int argc, char** argv)
{
    return trevanta::testing::runGuiTests (argc, argv);
}
