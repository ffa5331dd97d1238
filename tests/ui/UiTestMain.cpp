// Entry of the user-interface tests: JUCE's GUI side is initialised once for the whole run,
// and every JUCE assertion (logged in release builds too) fails the test that raised it.
#include "support/GuiTestMain.h"

int main (int argc, char** argv)
{
    return trevanta::testing::runGuiTests (argc, argv);
}
