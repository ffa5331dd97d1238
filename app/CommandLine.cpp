#include "app/CommandLine.h"

#include "engine/reading/SetReader.h"

namespace trevanta
{
    juce::StringArray splitCommandLine (const juce::String& commandLine)
    {
        juce::StringArray tokens;
        tokens.addTokens (commandLine, " \n\r\t", "\"");
        return tokens;
    }

    juce::String findSetFileToOpen (const juce::StringArray& tokens)
    {
        for (const auto& token : tokens)
        {
            const auto path = token.unquoted();

            // Tested on the text first: a juce::File made from a relative text resolves it
            // against whatever the current folder happens to be.
            if (! juce::File::isAbsolutePath (path) || path.isEmpty())
                continue;

            const juce::File file (path);
            if (file.existsAsFile() && isSupportedSetFile (file))
                return path;
        }

        return {};
    }
}
