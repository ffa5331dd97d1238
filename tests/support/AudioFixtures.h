/*
 * Makes audio files for tests and reads them back along independent paths. Files come either from
 * sox or byte by byte from a chained writer, whose size fields may disagree with the data on
 * purpose. Reading back goes through a JUCE reader or through sox, and both give interleaved
 * floats, so a test can compare the two vectors element by element. Tool failures show as empty
 * results, -1 or false.
 */
#pragma once

// Fixture helpers for tests that open sets: tool output (sox, ffmpeg, flac, lame), a byte
// writer for hand-made headers, and whole-file reads. The temporary folder and the tool
// runner are the export tests' own.

#include "support/ExportFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trevanta::test
{
    using testsupport::TempFolder;
    using testsupport::runTool;

    // Returns the tool's trimmed output, error stream included. A tool that cannot start, times
    // out or exits with a non-zero code gives an empty string, the same as one that printed
    // nothing.
    inline juce::String toolOutput (const juce::StringArray& args)
    {
        juce::String out;
        return runTool (args, &out) ? out.trim() : juce::String();
    }

    /** Sample frames of a file as soxi counts them; -1 when soxi cannot tell. */
    inline juce::int64 soxiSamples (const juce::File& file)
    {
        const auto text = toolOutput ({ "soxi", "-s", file.getFullPathName() });
        // An empty text would parse as 0, which a file without samples also gives, so it is turned
        // into -1 first.
        return text.isEmpty() ? -1 : text.getLargeIntValue();
    }

    /** A sine of frequency hz in every channel at -6 dBFS, written by sox. extraArgs go
        before the output name (encoding options such as "-b", "24"). */
    inline bool makeSine (const juce::File& out, double seconds, int rate, int channels, int bits,
                          const juce::StringArray& extraArgs = {}, double hz = 1000.0)
    {
        juce::StringArray args { "sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels) };

        if (bits > 0)
            args.addArray ({ "-b", juce::String (bits) });

        args.addArray (extraArgs);
        args.addArray ({ out.getFullPathName(), "synth", juce::String (seconds), "sine", juce::String (hz), "gain", "-6" });
        return runTool (args);
    }

    /** Interleaved 32-bit float samples as sox decodes the file. */
    inline std::vector<float> soxDecode (const juce::File& file)
    {
        // The raw file is named after the source without its extension, so a.wav and a.flac in one
        // folder share a-decoded.f32 and have to be decoded one after the other.
        const auto raw = file.getSiblingFile (file.getFileNameWithoutExtension() + "-decoded.f32");
        std::vector<float> samples;

        if (runTool ({ "sox", file.getFullPathName(), "-t", "f32", raw.getFullPathName() }))
        {
            juce::MemoryBlock block;
            raw.loadFileAsData (block);
            samples.resize (block.getSize() / sizeof (float));
            std::memcpy (samples.data(), block.getData(), samples.size() * sizeof (float));
        }

        raw.deleteFile();
        return samples;
    }

    /** Every sample of a reader, interleaved, as floats. */
    inline std::vector<float> readInterleaved (juce::AudioFormatReader& reader, juce::int64 start = 0, juce::int64 count = -1,
                                               bool* allReadsSucceeded = nullptr)
    {
        if (allReadsSucceeded != nullptr)
            *allReadsSucceeded = true;

        if (count < 0)
            count = reader.lengthInSamples - start;

        const auto channels = (int) reader.numChannels;
        std::vector<float> out ((size_t) (count * channels));
        juce::AudioBuffer<float> buffer (channels, 65536);

        for (juce::int64 done = 0; done < count;)
        {
            const auto n = (int) std::min ((juce::int64) 65536, count - done);
            // The read stands on the left of && so that it runs whether or not the caller passed a
            // flag. A failed block clears the flag but does not end the loop, so the result keeps
            // its full length.
            if (! reader.read (&buffer, 0, n, start + done, true, true) && allReadsSucceeded != nullptr)
                *allReadsSucceeded = false;

            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    out[(size_t) ((done + i) * channels + ch)] = buffer.getSample (ch, i);

            done += n;
        }

        return out;
    }

    /** Bytes of a hand-made file header, in either byte order. */
    class ByteWriter
    {
    public:
        ByteWriter& id (const char* fourChars)      { bytes.insert (bytes.end(), fourChars, fourChars + 4); return *this; }
        ByteWriter& u8 (unsigned v)                 { bytes.push_back ((std::uint8_t) v); return *this; }
        ByteWriter& le16 (std::uint64_t v)          { return little (v, 2); }
        ByteWriter& le32 (std::uint64_t v)          { return little (v, 4); }
        ByteWriter& le64 (std::uint64_t v)          { return little (v, 8); }
        ByteWriter& be16 (std::uint64_t v)          { return big (v, 2); }
        ByteWriter& be32 (std::uint64_t v)          { return big (v, 4); }
        ByteWriter& zeros (size_t n)                { bytes.insert (bytes.end(), n, 0); return *this; }
        ByteWriter& append (const std::vector<std::uint8_t>& more) { bytes.insert (bytes.end(), more.begin(), more.end()); return *this; }

        // Appends the low n bytes of v, least significant first, and drops the rest: 0x1234 with n
        // = 2 gives 34 12.
        ByteWriter& little (std::uint64_t v, int n)
        {
            for (int i = 0; i < n; ++i)
                bytes.push_back ((std::uint8_t) (v >> (8 * i)));

            return *this;
        }

        ByteWriter& big (std::uint64_t v, int n)
        {
            for (int i = n; --i >= 0;)
                bytes.push_back ((std::uint8_t) (v >> (8 * i)));

            return *this;
        }

        // Overwrites four bytes that are already there, for a size known after the data is
        // written; at + 4 must not exceed size().
        void setLe32 (size_t at, std::uint64_t v)   { for (int i = 0; i < 4; ++i) bytes[at + (size_t) i] = (std::uint8_t) (v >> (8 * i)); }
        void setBe32 (size_t at, std::uint64_t v)   { for (int i = 0; i < 4; ++i) bytes[at + (size_t) i] = (std::uint8_t) (v >> (8 * (3 - i))); }

        size_t size() const                         { return bytes.size(); }

        bool writeTo (const juce::File& file) const
        {
            file.deleteFile();
            return file.replaceWithData (bytes.data(), bytes.size());
        }

        std::vector<std::uint8_t> bytes;
    };

    inline std::vector<std::uint8_t> loadBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        auto* data = static_cast<const std::uint8_t*> (block.getData());
        return { data, data + block.getSize() };
    }

    inline bool saveBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
    {
        file.deleteFile();
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    /** The canonical 44-byte header of a PCM WAV, followed by dataBytes bytes of a ramp. */
    inline ByteWriter pcmWav (int channels, int rate, int bits, juce::uint32 dataSizeField, size_t dataBytes,
                              juce::int64 riffSizeField = -1, int formatTag = 1)
    {
        ByteWriter w;
        // Bits round up to whole bytes per sample: 24-bit stereo gives 2 * 3 = 6, and 12-bit mono
        // gives 2.
        const auto blockAlign = channels * ((bits + 7) / 8);
        // 36 is what follows the RIFF size field apart from the data: 4 for WAVE, 24 for the fmt
        // chunk and 8 for the data chunk's header.
        w.id ("RIFF").le32 (riffSizeField >= 0 ? (std::uint64_t) riffSizeField : 36 + dataBytes).id ("WAVE");
        w.id ("fmt ").le32 (16).le16 ((std::uint64_t) formatTag).le16 ((std::uint64_t) channels).le32 ((std::uint64_t) rate)
         .le32 ((std::uint64_t) (rate * blockAlign)).le16 ((std::uint64_t) blockAlign).le16 ((std::uint64_t) bits);
        // Written as given, whatever dataBytes is, so a test can claim more or less data than
        // really follows.
        w.id ("data").le32 (dataSizeField);

        // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, all 256 values occur before
        // the pattern repeats, which makes shifted or lost bytes visible.
        for (size_t i = 0; i < dataBytes; ++i)
            w.u8 ((unsigned) (i * 7 + 3));

        return w;
    }
}
