/*
 * Writes known 32-bit samples to WAV files and reads them back with tools that do not share the
 * writer's code. One function computes a sample from its channel and index, so the same call
 * serves for writing and for checking. The metadata test goes through the same writing helper and
 * also opens the file with JUCE's own reader.
 */
#include "engine/export/Pcm32WavWriter.h"

#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <climits>

using namespace trevanta;

namespace
{
    int32_t testSample (int channel, int64_t i)
    {
        // Both ends of the range and the smallest steps around zero come first, as these show
        // clipping, rounding or a lost low byte.
        switch (i)
        {
            case 0: return INT_MAX;
            case 1: return INT_MIN;
            case 2: return 1;        // below what 24 bits could hold
            case 3: return -1;
            // Scatters values over all 32 bits, and the channel term makes swapped channels
            // visible. The product is formed in 64 bits, where it stays near 1.3e14 for 48000
            // frames, and is then cut to 32.
            default: return (int32_t) ((uint32_t) (i * 2654435761u) ^ (uint32_t) (channel * 40503u));
        }
    }

    bool writeFile (const juce::File& file, int channels, int64_t frames, const juce::StringPairArray& metadata)
    {
        auto* stream = new juce::FileOutputStream (file);

        if (! stream->openedOk())
        {
            delete stream;
            return false;
        }

        auto writer = Pcm32WavWriter::create (stream, 48000.0, channels, metadata);

        // A refused stream still belongs to this function and is deleted here. After success the
        // writer owns it.
        if (writer == nullptr)
        {
            delete stream;
            return false;
        }

        std::vector<std::vector<int>> data ((size_t) channels, std::vector<int> ((size_t) frames));
        std::vector<const int*> pointers;

        for (int c = 0; c < channels; ++c)
        {
            for (int64_t i = 0; i < frames; ++i)
                data[(size_t) c][(size_t) i] = testSample (c, i);

            pointers.push_back (data[(size_t) c].data());
        }

        // JUCE expects the list of channel pointers to end with a null.
        pointers.push_back (nullptr);
        const bool ok = writer->write (pointers.data(), (int) frames);
        // Destroying the writer finishes and closes the file before the caller reads it.
        writer.reset();
        return ok;
    }
}

TEST (Pcm32WavWriter, WritesIntegerPcmThatOtherToolsReadBackExactly)
{
    testsupport::TempFolder folder;

    for (int channels : { 1, 2, 6 })
    {
        SCOPED_TRACE (channels);
        const auto file = folder / ("pcm32_" + juce::String (channels) + ".wav");
        const int64_t frames = 10007;   // odd, not a multiple of any block
        ASSERT_TRUE (writeFile (file, channels, frames, {}));

        auto info = testsupport::probe (file);
        EXPECT_EQ (info["codec_name"], "pcm_s32le");
        EXPECT_EQ (info["channels"], juce::String (channels));
        EXPECT_EQ (info["sample_rate"], "48000");
        EXPECT_EQ (info["duration_ts"], juce::String (frames));

        const auto decoded = testsupport::decodeWithSox (file);
        // Guards the indexing below. Samples are interleaved, so with 6 channels frame 2 of
        // channel 1 is at 2 * 6 + 1 = 13.
        ASSERT_EQ (decoded.size(), (size_t) (frames * channels));

        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ (decoded[(size_t) (i * channels + c)], testSample (c, i)) << "frame " << i << " channel " << c;
    }
}

TEST (Pcm32WavWriter, KeepsTheMetadataChunks)
{
    testsupport::TempFolder folder;
    const auto file = folder / "meta.wav";

    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "Friday night");
    metadata.set (juce::WavAudioFormat::bwavTimeReference, "123456");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "4800");
    ASSERT_TRUE (writeFile (file, 2, 48000, metadata));

    auto info = testsupport::probe (file);
    EXPECT_EQ (info["codec_name"], "pcm_s32le");
    EXPECT_EQ (info["TAG:comment"], "Friday night");
    EXPECT_EQ (info["TAG:time_reference"], "123456");

    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and true has it deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // 32-bit float WAV has the same sample width, so the bit depth alone would not prove integer
    // PCM.
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_EQ (reader->metadataValues["Cue0Offset"], "4800");
}

TEST (Pcm32WavWriter, RefusesWhatTheFrameworkRefuses)
{
    // The stream lives on the stack, so this relies on a refused create not deleting it.
    juce::MemoryOutputStream stream;
    EXPECT_EQ (Pcm32WavWriter::create (&stream, 48000.0, 0, {}), nullptr);
    EXPECT_EQ (Pcm32WavWriter::create (nullptr, 48000.0, 2, {}), nullptr);
}
