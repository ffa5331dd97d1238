// The program's entry: JUCE's application main for TrevantaApplication.
#include "app/TrevantaApplication.h"
#include "app/WindowManagerState.h"

namespace
{
    // Before main, so before the framework's display connection reads the atoms it needs.
    [[maybe_unused]] const bool displayPrepared = (trevanta::windowManager::prepareDisplay(), true);
}

START_JUCE_APPLICATION (trevanta::TrevantaApplication)
