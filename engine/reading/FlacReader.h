#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace trevanta
{
    /** FLAC through libFLAC with 64-bit stream positions and sample counts, so that sets
        larger than 2 GiB seek correctly. Samples are delivered as JUCE's own FLAC reader
        delivers them: integers scaled to 32 bits. Writing goes to JUCE's FLAC writer. */
    class FlacFormat : public juce::AudioFormat
    {
    public:
        FlacFormat();
        ~FlacFormat() override;

        juce::Array<int> getPossibleSampleRates() override;
        juce::Array<int> getPossibleBitDepths() override;
        bool canDoStereo() override;
        bool canDoMono() override;
        bool isCompressed() override;
        juce::StringArray getQualityOptions() override;

        juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                                  unsigned int numberOfChannels, int bitsPerSample,
                                                  const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
        using juce::AudioFormat::createWriterFor;

    private:
        juce::FlacAudioFormat writerFormat;
    };
}
