/*
 * Reads gained blocks for the exports and looks after the temporary file that stands in for the
 * target until the output is complete. Comparing target and source has to come first, since
 * writing over the source would destroy the recording. Deleting and replacing try again after a
 * pause, so a file that is busy for a moment doesn't fail the export, but these calls can block
 * the calling thread for seconds.
 */
#include "engine/export/ExportFile.h"

#include "engine/platform/Platform.h"
#include "engine/reading/SampleSanitiser.h"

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
                // Checked before each attempt, so a successful delete ends the loop on the next
                // pass without a pause, and a file that was never created costs nothing.
                if (file.getFullPathName().isEmpty() || ! file.exists())
                    return;

                const bool deleted = file.isDirectory() ? file.deleteRecursively() : file.deleteFile();

                if (! deleted)
                    juce::Thread::sleep (250);
            }
        }
    }

    bool readLeveledBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, const Plan& plan,
                           float* gains, juce::int64 pos, int n, bool sanitise)
    {
        const int numChannels = buffer.getNumChannels();

        if (! reader.read (buffer.getArrayOfWritePointers(), numChannels, pos, n))
            return false;

        // Must come before the gain: it is the sanitised samples that the plan's gain multiplies.
        if (sanitise)
            sanitiseSamples (buffer.getArrayOfWritePointers(), numChannels, 0, n);

        // gains needs room for n values. The integer exports use them again afterwards, to decide
        // which samples take noise.
        plan.fillGain (gains, n, pos);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gains, n);

        return true;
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

        // Reached after 20 failures and about 10 seconds of pauses; the deletion can add up to 5
        // more (20 times 250 ms).
        deleteTemporaryFileWithRetries (temporary.getFile());
        return false;
    }

    void discardTemporaryFile (std::unique_ptr<juce::TemporaryFile>& temporary)
    {
        if (temporary == nullptr)
            return;

        // The deletion needs the path held by the object, so the object is ended last.
        deleteTemporaryFileWithRetries (temporary->getFile());
        temporary.reset();
    }
}
