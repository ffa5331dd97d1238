// The program's entry: JUCE's application main for TrevantaApplication.
#include "app/CommandLine.h"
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

#if JUCE_WINDOWS
START_JUCE_APPLICATION (trevanta::TrevantaApplication)
#else
JUCE_CREATE_APPLICATION_DEFINE (trevanta::TrevantaApplication)

int main (int argc, char* argv[])
{
    // The framework makes text of every argument unchecked: those that are not UTF-8 are left
    // out before it sees them.
    auto arguments = trevanta::keepStrictUtf8Arguments (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main ((int) arguments.size() - 1, arguments.data());
}
#endif
