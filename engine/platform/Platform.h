#pragma once

#include <juce_core/juce_core.h>

namespace trevanta::platform
{
    /** True when the user's interface language is Spanish: the first of LC_ALL,
        LC_MESSAGES and LANG that is set (and not empty) starts with "es". */
    bool userLanguageIsSpanish();

    /** Same rule over given values, so that it can be checked without touching the
        process environment. Empty or null values count as not set. */
    bool languageIsSpanish (const char* lcAll, const char* lcMessages, const char* lang);

    /** A shared library loaded at run time. Null when it could not be loaded. */
    using LibraryHandle = void*;

    LibraryHandle openSharedLibrary (const juce::String& pathOrName);
    void* findLibrarySymbol (LibraryHandle library, const char* name);
    void closeSharedLibrary (LibraryHandle library);

    /** True when both paths exist and name the same file on disk (same device and
        same inode, so hard links and symbolic links count as the same file). */
    bool pathsNameSameFile (const juce::File& a, const juce::File& b);

    /** The folder that holds the running executable. */
    juce::File executableFolder();
}
