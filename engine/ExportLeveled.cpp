/*
 * Tests whether two paths lead to one file, swaps a temporary file into its target or discards it,
 * and makes the random values for dither. isSameFile compares path text and links before it asks
 * the platform about the files themselves. Replacing and discarding share one deletion helper;
 * both sleep between failures, so they can block the calling thread for seconds.
 */
#include "engine/ExportLeveled.h"
#include "engine/Platform.h"

namespace trevanta
{
    namespace
    {
        bool pathsEqual (const juce::File& a, const juce::File& b)
        {
           #if JUCE_WINDOWS
            return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
           #else
            return a.getFullPathName() == b.getFullPathName();
           #endif
        }

        void deleteTemporaryFileWithRetries (const juce::File& file)
        {
            for (int attempt = 0; attempt < 20; ++attempt)
            {
                // Leaving early depends on this test, not on the delete result: after a delete
                // that worked, the next pass finds nothing and returns.
                if (file.getFullPathName().isEmpty() || ! file.exists())
                    return;

                const bool deleted = file.isDirectory() ? file.deleteRecursively() : file.deleteFile();

                if (! deleted)
                    juce::Thread::sleep (250);
            }
        }
    }

    bool isSameFile (const juce::File& target, const juce::File& source)
    {
        if (pathsEqual (target, source))
            return true;

        if (target.isSymbolicLink() && pathsEqual (target.getLinkedTarget(), source))
            return true;

        if (source.isSymbolicLink() && pathsEqual (source.getLinkedTarget(), target))
            return true;

        // Device and file number catch hard links, chains of links and linked folders.
        return target.getFullPathName().isNotEmpty() && source.getFullPathName().isNotEmpty()
            && target.existsAsFile() && source.existsAsFile()
            && platform::pathsNameSameFile (target, source);
    }

    bool replaceTargetWithRetries (const juce::TemporaryFile& temporary)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            if (temporary.overwriteTargetFileWithTemporary())
                return true;

            juce::Thread::sleep (500);
        }

        // The failed moves have slept 10 s by now (20 x 500 ms); deletion can add 5 s (20 x 250
        // ms).
        deleteTemporaryFileWithRetries (temporary.getFile());
        return false;
    }

    void discardTemporaryFile (std::unique_ptr<juce::TemporaryFile>& temporary)
    {
        if (temporary == nullptr)
            return;

        deleteTemporaryFileWithRetries (temporary->getFile());
        temporary.reset();
    }

    float nextDitherRandom (uint32_t& state) noexcept
    {
        // A state of 0 stays 0 for good, so the seed must be another value. From 1 the new state
        // is 270369, and 270369 >> 8 = 1056 gives about 0.000063.
        auto x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;

        // All 32 bits would round to 1.0f near the top; 24 bits fit a float exactly.
        return (float) (x >> 8) * (1.0f / 16777216.0f);
    }
}
