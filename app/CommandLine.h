#pragma once

#include <juce_core/juce_core.h>

namespace trevanta
{
    /** A command line split into tokens at blanks, tabs and line breaks; a double-quoted
        stretch stays in one token, quotes included. Empty tokens may appear. */
    juce::StringArray splitCommandLine (const juce::String& commandLine);

    /** The first token (quotes around it dropped) that names an existing set file by an
        absolute path; empty when there is none. Relative paths, folders, missing files and
        files of other types are passed over. The text is returned as it stands, not
        normalised. */
    juce::String findSetFileToOpen (const juce::StringArray& tokens);
}
