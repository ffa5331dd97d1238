#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace trevanta
{
    /** Writes a WAV of 32-bit integer PCM samples. The framework's WAV writer marks every
        32-bit file as floating point; this one lets it lay out the file (header, metadata
        chunks, RF64 for large files) and then marks the format as integer PCM.

        Samples are given to write() as 32-bit integers and stored as they are. The header
        is final when the writer is deleted; as with the framework's writers, errors of the
        stream show in the stream's own status. */
    class Pcm32WavWriter : public juce::AudioFormatWriter
    {
    public:
        /** Null when the framework's writer refuses the settings; the stream is then not
            deleted (the caller still owns it), otherwise the writer owns it. */
        static std::unique_ptr<juce::AudioFormatWriter> create (juce::OutputStream* stream, double sampleRate,
                                                                int numChannels, const juce::StringPairArray& metadata);

        ~Pcm32WavWriter() override;

        bool write (const int** samplesToWrite, int numSamples) override;

    private:
        class HeaderCapture;

        Pcm32WavWriter (juce::OutputStream* stream, double sampleRate, int numChannels);
        void markAsIntegerPcm();

        static constexpr int capturedHeaderBytes = 256;   // the format chunk lies well within this

        std::unique_ptr<juce::AudioFormatWriter> wavWriter;   // owns a HeaderCapture over our stream
        juce::int64 headerStart = 0;
        juce::uint8 header[capturedHeaderBytes] = {};
        int headerSize = 0;

        JUCE_DECLARE_NON_COPYABLE (Pcm32WavWriter)
    };
}
