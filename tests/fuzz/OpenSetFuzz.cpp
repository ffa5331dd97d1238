// libFuzzer target: arbitrary bytes as a set file of every kind the program opens, through
// the header scans, the MP3 frame scan, the FLAC length check and openReader with reads.

#include "engine/reading/HeaderRepair.h"
#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/SetReader.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace
{
    juce::File workFolder()
    {
        return trevanta::fuzzing::workFolder ("set");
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

        if (! trevanta::fuzzing::writeInput (file, data, size))
            continue;

        if (! std::exchange (scanned, true))
            scan (file);

        openAndRead (file);
    }

    return 0;
}
