#include "engine/export/Pcm32WavWriter.h"

#include <cstring>

namespace trevanta
{
    /** Passes everything on to the writer's stream and keeps a copy of the bytes that land
        in the first part of the file, where the framework's writer puts the format chunk. */
    class Pcm32WavWriter::HeaderCapture : public juce::OutputStream
    {
    public:
        HeaderCapture (Pcm32WavWriter& ownerToFill, juce::OutputStream& destination)
            : owner (ownerToFill), target (destination)
        {
        }

        void flush() override                              { target.flush(); }
        bool setPosition (juce::int64 position) override   { return target.setPosition (position); }
        juce::int64 getPosition() override                 { return target.getPosition(); }

        bool write (const void* data, size_t numBytes) override
        {
            const auto offset = target.getPosition() - owner.headerStart;

            for (size_t i = 0; i < numBytes; ++i)
            {
                const auto at = offset + (juce::int64) i;

                if (at >= capturedHeaderBytes)
                    break;

                if (at >= 0)
                {
                    owner.header[(size_t) at] = static_cast<const juce::uint8*> (data)[i];
                    owner.headerSize = juce::jmax (owner.headerSize, (int) at + 1);
                }
            }

            return target.write (data, numBytes);
        }

    private:
        Pcm32WavWriter& owner;
        juce::OutputStream& target;
    };

    std::unique_ptr<juce::AudioFormatWriter> Pcm32WavWriter::create (juce::OutputStream* stream, double sampleRate,
                                                                     int numChannels, const juce::StringPairArray& metadata)
    {
        if (stream == nullptr || numChannels < 1)
            return {};

        std::unique_ptr<Pcm32WavWriter> writer (new Pcm32WavWriter (stream, sampleRate, numChannels));
        auto capture = std::make_unique<HeaderCapture> (*writer, *stream);

        juce::WavAudioFormat wav;
        writer->wavWriter.reset (wav.createWriterFor (capture.get(), sampleRate, (unsigned int) numChannels,
                                                      32, metadata, 0));

        if (writer->wavWriter == nullptr)
        {
            writer->output = nullptr;   // refused: the caller keeps its stream
            return {};
        }

        capture.release();   // now owned by the framework's writer
        return writer;
    }

    Pcm32WavWriter::Pcm32WavWriter (juce::OutputStream* stream, double rate, int channels)
        : juce::AudioFormatWriter (stream, "WAV file", rate, (unsigned int) channels, 32),
          headerStart (stream->getPosition())
    {
        usesFloatingPointData = false;
    }

    Pcm32WavWriter::~Pcm32WavWriter()
    {
        if (wavWriter != nullptr)
        {
            wavWriter.reset();   // writes the final header (through the capture)
            markAsIntegerPcm();
        }
    }

    bool Pcm32WavWriter::write (const int** samplesToWrite, int numSamples)
    {
        // At 32 bits the framework stores the integers as they come; only the header's
        // format code says float, and that is mended when the file is finished.
        return wavWriter != nullptr && wavWriter->write (samplesToWrite, numSamples);
    }

    void Pcm32WavWriter::markAsIntegerPcm()
    {
        auto readInt = [this] (int at)    { return (int) juce::ByteOrder::littleEndianInt (header + at); };
        auto readShort = [this] (int at)  { return (int) juce::ByteOrder::littleEndianShort (header + at); };

        // Walk the chunks after "RIFF"/"RF64", size, "WAVE" to the format chunk.
        int at = 12;

        while (at + 8 <= headerSize)
        {
            const auto size = readInt (at + 4);

            if (std::memcmp (header + at, "fmt ", 4) == 0)
            {
                const int body = at + 8;

                if (body + 16 > headerSize)
                    return;

                const auto end = output->getPosition();
                const auto tag = readShort (body);
                bool ok = true;

                if (tag == 3)   // WAVE_FORMAT_IEEE_FLOAT: becomes WAVE_FORMAT_PCM
                    ok = output->setPosition (headerStart + body) && output->writeShort (1);
                else if (tag == 0xfffe && body + 28 <= headerSize && readInt (body + 24) == 3)
                    ok = output->setPosition (headerStart + body + 24) && output->writeInt (1);   // sub-format GUID: float to PCM

                // A failed seek or write shows in the stream's status, which the caller checks.
                juce::ignoreUnused (ok);
                output->setPosition (end);
                return;
            }

            if (size < 0)
                return;

            at += 8 + size + (size & 1);
        }
    }
}
