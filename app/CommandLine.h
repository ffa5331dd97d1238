#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace trevanta
{
    /** The longest path, in bytes, that can name a file to open: the system refuses longer
        ones, so a longer token is passed over before any juce::File is made of it. */
    constexpr int maxSetPathBytes = 4095;

    /** A command line split into tokens at blanks, tabs and line breaks; a double-quoted
        stretch stays in one token, quotes included. Empty tokens may appear. */
    juce::StringArray splitCommandLine (const juce::String& commandLine);

    /** The program's argument vector with every argument after the first that is not strict
        UTF-8 left out, in order, ended by a null pointer (so size() - 1 is the new count).
        The framework turns arguments into text without checking them, and a juce::File made
        from some byte strings never returns: this runs before the framework sees argv. The
        pointers are argv's own. */
    std::vector<const char*> keepStrictUtf8Arguments (int argc, const char* const* argv);

    /** The first token (quotes around it dropped) that names an existing set file by an
        absolute path (one that starts at the root: "~" forms are not taken); empty when there
        is none. Relative paths, folders, missing files, files of other types, paths longer
        than maxSetPathBytes and paths whose ".." steps climb above the root are passed over. The text is
        returned as it stands, not normalised. */
    juce::String findSetFileToOpen (const juce::StringArray& tokens);
}
