#include "app/CommandLine.h"

#include "engine/reading/SetReader.h"
#include "engine/texts/StrictUtf8.h"

#include <cstring>

namespace trevanta
{
    juce::StringArray splitCommandLine (const juce::String& commandLine)
    {
        juce::StringArray tokens;
        tokens.addTokens (commandLine, " \n\r\t", "\"");
        return tokens;
    }

    std::vector<const char*> keepStrictUtf8Arguments (int argc, const char* const* argv)
    {
        std::vector<const char*> kept;
        for (int i = 0; i < argc && argv != nullptr; ++i)
        {
            const auto* argument = argv[i];
            if (argument == nullptr)
                break;

            // The program's own name is never read as a path; only what follows is.
            if (i == 0 || isStrictUtf8 (argument, std::strlen (argument)))
                kept.push_back (argument);
        }
        kept.push_back (nullptr);
        return kept;
    }

    namespace
    {
        // True when a ".." step climbs above the root ("/../a.wav"), or when the steps end at
        // the root ("/./."): the framework's clean-up then drops the leading separator and
        // takes what is left relative to the current folder, so such a text would open some
        // other file (and the root itself is never a set).
        bool climbsToTheRoot (const juce::String& path)
        {
            int depth = 0;
            for (auto p = path.getCharPointer(); ! p.isEmpty();)
            {
                while (*p == '/')
                    ++p;
                const auto start = p;
                int length = 0;
                while (! p.isEmpty() && *p != '/')
                {
                    ++p;
                    ++length;
                }

                if (length == 2 && start[0] == '.' && start[1] == '.')
                {
                    if (--depth < 0)
                        return true;
                }
                else if (length > 0 && ! (length == 1 && start[0] == '.'))
                {
                    ++depth;
                }
            }
            return depth == 0;
        }
    }

    juce::String findSetFileToOpen (const juce::StringArray& tokens)
    {
        for (const auto& token : tokens)
        {
            const auto path = token.unquoted();

            // Tested on the text first: a juce::File made from a relative text resolves it
            // against whatever the current folder happens to be, and its clean-up of a very
            // long text costs time that grows with the square of the length.
           #if JUCE_WINDOWS
            const auto absolute = juce::File::isAbsolutePath (path);
           #else
            // The framework also counts "~" and "~name" as absolute: they would be filled in
            // from the environment or the user list, and a name that is no user's is taken
            // relative to the current folder.
            const auto absolute = path.startsWithChar ('/');
           #endif
            if (! absolute || path.isEmpty() || path.getNumBytesAsUTF8() > (size_t) maxSetPathBytes
                || climbsToTheRoot (path))
                continue;

            const juce::File file (path);
            if (file.existsAsFile() && isSupportedSetFile (file))
                return path;
        }

        return {};
    }
}
