// The program's entry: JUCE's application main for TrevantaApplication.
#include "app/TrevantaApplication.h"
#include "app/WindowManagerState.h"
#include "engine/platform/Platform.h"

namespace
{
    // Before main, so before the framework's display connection reads the atoms it needs.
    [[maybe_unused]] const bool displayPrepared = (trevanta::windowManager::prepareDisplay(), true);

    // A write that meets the file-size limit fails, and the export says so and cleans up,
    // instead of the system ending the program with its temporary file left behind.
    [[maybe_unused]] const bool fileSizeSignalIgnored = (trevanta::platform::ignoreFileSizeLimitSignal(), true);
}

START_JUCE_APPLICATION (trevanta::TrevantaApplication)
