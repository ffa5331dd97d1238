// libFuzzer target: arbitrary bytes as a set file of every kind the program opens, through
// the header scans, the MP3 frame scan, the FLAC length check and openReader with reads.

#include "engine/reading/HeaderRepair.h"
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/SetReader.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace
{
    /** The folder for this process's input files, removed when the fuzzer ends normally. */
    struct WorkFolder
    {
        WorkFolder()    { folder.createDirectory(); }
        ~WorkFolder()   { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("trevanta-fuzz-" + juce::String ((int) ::getpid()));
    };

    juce::File workFolder()
    {
        static WorkFolder work;
        return work.folder;
    }

    void readSome (juce::AudioFormatReader& reader, juce::int64 start, juce::int64 count)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, 4096);

        for (juce::int64 done = 0; done < count;)
        {
            const auto n = (int) std::min ((juce::int64) 4096, count - done);
            reader.read (&buffer, 0, n, start + done, true, true);
            done += n;
        }
    }

    /** A plain write: the input is rewritten for every run, so it must not wait for the disk. */
    bool writeInput (const juce::File& file, const uint8_t* data, size_t size)
    {
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

        if (out == nullptr)
            return false;

        const bool written = size == 0 || std::fwrite (data, 1, size, out) == size;
        return std::fclose (out) == 0 && written;
    }

    /** The scans do not look at the file's name: once per input is enough. */
    void scan (const juce::File& file)
    {
        trevanta::scanWavHeader (file);
        trevanta::HeaderPatches patches;
        trevanta::scanAiffHeader (file, patches);
        trevanta::scanMp3Frames (file);
        trevanta::flacTrueLength (file);
    }

    void openAndRead (const juce::File& file)
    {
        auto reader = trevanta::openReader (file);

        if (reader == nullptr)
            return;

        // A header may promise far more samples than the bytes hold; reading them all would
        // only read silence, so the reads stop after a bounded count.
        const auto length = reader->lengthInSamples;
        const auto bounded = std::min (length, (juce::int64) 1 << 15);
        readSome (*reader, 0, bounded);
        readSome (*reader, std::max ((juce::int64) 0, length - 3000), std::min (length, (juce::int64) 3000));
        readSome (*reader, length / 2, std::min (length - length / 2, (juce::int64) 100));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    bool scanned = false;

    for (const char* extension : { ".wav", ".aiff", ".flac", ".mp3" })
    {
        const auto file = workFolder().getChildFile (juce::String ("input") + extension);

        if (! writeInput (file, data, size))
            continue;

        if (! std::exchange (scanned, true))
            scan (file);

        openAndRead (file);
    }

    return 0;
}
