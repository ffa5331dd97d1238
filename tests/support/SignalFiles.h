#pragma once

// Test helpers: audio files of generated signals, written block by block (fast enough
// for files of several minutes), and reading a whole file back.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace trevanta::test
{
    /** Fills block with the signal's frames from firstFrame onwards (block holds all
        channels; its length is the number of frames wanted). */
    using SignalGenerator = std::function<void (int64_t firstFrame, juce::AudioBuffer<float>& block)>;

    /** Writes numFrames frames of a generated signal as a WAV (32 bits means float) or,
        with an ".aif"/".aiff" name, an AIFF. */
    inline bool writeSignalFile (const juce::File& file, double sampleRate, int numChannels, int bitsPerSample,
                                 int64_t numFrames, const SignalGenerator& generate)
    {
        file.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;

        if (file.hasFileExtension ("aif;aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (! stream->openedOk())
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                                  (unsigned int) numChannels,
                                                                                  bitsPerSample, {}, 0));
        if (writer == nullptr)
            return false;

        stream.release();   // the writer owns it now

        constexpr int blockFrames = 65536;
        juce::AudioBuffer<float> block (numChannels, blockFrames);

        for (int64_t frame = 0; frame < numFrames; frame += blockFrames)
        {
            const int n = (int) std::min ((int64_t) blockFrames, numFrames - frame);
            block.setSize (numChannels, n, false, false, true);
            block.clear();
            generate (frame, block);

            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
        }

        return true;
    }

    /** Every sample of an audio file as JUCE reads it, or an empty buffer. */
    inline juce::AudioBuffer<float> readWholeFile (const juce::File& file, double* sampleRate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);

        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;

        return samples;
    }
}
