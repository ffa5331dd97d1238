#pragma once

// Fixture helpers for the export tests: a temporary folder, running the command-line
// tools that make and check files, a plain PCM WAV writer that is independent of the
// program's writers, and decoding a file to integers through sox.

#include <juce_core/juce_core.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <functional>
#include <map>
#include <vector>

namespace testsupport
{
    /** A fresh folder under the system's temporary folder, deleted with everything in it. */
    class TempFolder
    {
    public:
        // mkdtemp picks and creates the name in one step, so tests running in parallel
        // processes never share a folder.
        TempFolder()
        {
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("trevanta-test-XXXXXX").getFullPathName().toStdString();

            if (mkdtemp (pattern.data()) != nullptr)
                folder = juce::File (juce::String (pattern));
        }

        ~TempFolder()   { folder.deleteRecursively(); }

        const juce::File& get() const noexcept   { return folder; }
        juce::File operator/ (const juce::String& name) const   { return folder.getChildFile (name); }

        /** The names of the folder's entries, sorted. */
        juce::StringArray entries() const
        {
            juce::StringArray names;

            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());

            names.sort (false);
            return names;
        }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (TempFolder)
    };

    /** The whole content of a file. */
    inline juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    /** Runs a tool with an argument list (no shell); true when it exits with 0. */
    inline bool runTool (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 300000)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return false;

        auto text = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            return false;
        }

        if (output != nullptr)
            *output = text;

        return process.getExitCode() == 0;
    }

    /** ffprobe's view of the first audio stream: codec_name, sample_rate, channels, bit_rate,
        bits_per_sample, bits_per_raw_sample, sample_fmt, duration_ts, plus the format's
        format_name and its tags (as "TAG:name"). Empty when ffprobe fails. */
    inline std::map<juce::String, juce::String> probe (const juce::File& file)
    {
        juce::String text;
        std::map<juce::String, juce::String> values;

        if (! runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0",
                         "-show_entries", "stream=codec_name,sample_rate,channels,bits_per_sample,bits_per_raw_sample,sample_fmt,duration_ts,bit_rate"
                                          ":format=format_name:format_tags",
                         "-of", "default=noprint_wrappers=1", file.getFullPathName() }, &text))
            return values;

        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.contains ("="))
                values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);

        return values;
    }

    /** Integer sample value of channel c at frame i, within the range of the bit depth. */
    using IntSignal = std::function<int32_t (int channel, int64_t frame)>;

    /** Writes a plain PCM WAV (format 1, or WAVE_FORMAT_EXTENSIBLE above two channels) by
        hand, so that the sources of the tests do not come from the code under test. */
    inline bool writePcmWav (const juce::File& file, int sampleRate, int numChannels, int bits,
                             int64_t numFrames, const IntSignal& signal)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        const int bytes = bits / 8;
        const bool extensible = numChannels > 2;
        const int fmtSize = extensible ? 40 : 16;
        const auto dataSize = (uint64_t) numFrames * (uint64_t) numChannels * (uint64_t) bytes;

        out.write ("RIFF", 4);
        out.writeInt ((int) (4 + 8 + fmtSize + 8 + dataSize + (dataSize & 1)));
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (fmtSize);
        out.writeShort ((short) (extensible ? 0xfffe : 1));
        out.writeShort ((short) numChannels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * numChannels * bytes);
        out.writeShort ((short) (numChannels * bytes));
        out.writeShort ((short) bits);

        if (extensible)
        {
            static const uint8_t pcmGuidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            out.writeShort (22);
            out.writeShort ((short) bits);
            out.writeInt (0);   // no speaker positions
            out.writeShort (1);
            out.write (pcmGuidTail, sizeof (pcmGuidTail));
        }

        out.write ("data", 4);
        out.writeInt ((int) dataSize);

        std::vector<uint8_t> block;
        block.reserve (65536 * (size_t) numChannels * (size_t) bytes);

        for (int64_t i = 0; i < numFrames; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                auto v = signal (c, i);

                if (bits == 8)
                    v += 128;

                for (int k = 0; k < bytes; ++k)
                    block.push_back ((uint8_t) ((uint32_t) v >> (8 * k)));
            }

            if (block.size() >= 65536 * (size_t) numChannels * (size_t) bytes || i + 1 == numFrames)
            {
                if (! out.write (block.data(), block.size()))
                    return false;

                block.clear();
            }
        }

        if ((dataSize & 1) != 0)
            out.writeByte (0);

        out.flush();
        return out.getStatus().wasOk();
    }

    /** Writes a 32-bit float WAV (format 3) by hand. */
    inline bool writeFloatWav (const juce::File& file, int sampleRate, int numChannels, int64_t numFrames,
                               const std::function<float (int channel, int64_t frame)>& signal)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        const auto dataSize = (uint64_t) numFrames * (uint64_t) numChannels * 4;
        out.write ("RIFF", 4);
        out.writeInt ((int) (4 + 8 + 16 + 8 + dataSize));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);
        out.writeShort ((short) numChannels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * numChannels * 4);
        out.writeShort ((short) (numChannels * 4));
        out.writeShort (32);
        out.write ("data", 4);
        out.writeInt ((int) dataSize);

        for (int64_t i = 0; i < numFrames; ++i)
            for (int c = 0; c < numChannels; ++c)
                out.writeFloat (signal (c, i));

        out.flush();
        return out.getStatus().wasOk();
    }

    /** A sine of the given peak (full scale 1) in the integer range of `bits`. */
    inline IntSignal sineSignal (double frequency, double sampleRate, double peak, int bits)
    {
        const double scale = std::ldexp (1.0, bits - 1) - 1.0;

        return [=] (int channel, int64_t i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (double) i / sampleRate + 0.3 * channel;
            return (int32_t) std::lround (peak * scale * std::sin (phase));
        };
    }

    /** The file decoded by sox to interleaved signed 32-bit samples (each format's samples
        scaled up to the top of 32 bits). Empty on failure. */
    inline std::vector<int32_t> decodeWithSox (const juce::File& file)
    {
        const auto raw = file.getSiblingFile (file.getFileNameWithoutExtension() + "_decoded.raw");

        if (! runTool ({ "sox", "-V1", file.getFullPathName(), "-t", "raw", "-e", "signed-integer", "-b", "32",
                         "-L", raw.getFullPathName() }))
            return {};

        juce::MemoryBlock data;
        raw.loadFileAsData (data);
        raw.deleteFile();

        std::vector<int32_t> samples (data.getSize() / 4);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (int32_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4 * i);

        return samples;
    }

    /** Converts a file with sox (for AIFF and FLAC sources made from a WAV). */
    inline bool convertWithSox (const juce::File& from, const juce::File& to, const juce::StringArray& outputOptions = {})
    {
        juce::StringArray arguments { "sox", "-V1", from.getFullPathName() };
        arguments.addArray (outputOptions);
        arguments.add (to.getFullPathName());
        return runTool (arguments);
    }
}

// ---------------------------------------------------------------------------------------
// Records and measurements for export tests.

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"

#include <ebur128.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
    /** The format facts of a file as the readers give them, without measurements: enough
        for an export, which reads no measurement arrays. A range length below 0 means up to
        the end. */
    inline trevanta::Analysis describeFile (const juce::File& file, int64_t start = 0, int64_t length = -1)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        trevanta::Analysis a;
        a.file = file;

        if (reader == nullptr)
            return a;

        a.formatName = reader->getFormatName();
        a.sampleRate = reader->sampleRate;
        a.numChannels = (int) reader->numChannels;
        a.bitsPerSample = (int) reader->bitsPerSample;
        a.usesFloatingPointData = reader->usesFloatingPointData;
        a.fileLengthInSamples = reader->lengthInSamples;
        a.startSample = start;
        a.numSamples = length < 0 ? reader->lengthInSamples - start : length;
        a.metadata.addArray (reader->metadataValues);
        return a;
    }

    /** A plan of one flat gain (1 = unity: no gain vectors at all) for the analysis. */
    inline trevanta::Plan flatPlan (const trevanta::Analysis& analysis, float gain = 1.0f, float ceilingDbtp = -3.0f)
    {
        trevanta::Plan plan;
        plan.sampleRate = analysis.sampleRate;
        plan.numSamples = analysis.numSamples;
        plan.settings.ceilingDbtp = ceilingDbtp;

        if (gain != 1.0f)
        {
            plan.rideGain = { gain, gain };
            plan.rideDb = { juce::Decibels::gainToDecibels (gain), juce::Decibels::gainToDecibels (gain) };
            plan.limiterGain = { 1.0f, 1.0f };
        }

        return plan;
    }

    /** Integrated loudness (LUFS) and true peak (dBTP) of a file by libebur128, on the
        samples that sox decodes. False when decoding fails. */
    inline bool measureWithEbur128 (const juce::File& file, int numChannels, double sampleRate,
                                    double& loudness, double& truePeakDb)
    {
        const auto samples = decodeWithSox (file);

        if (samples.empty())
            return false;

        std::vector<double> frames (samples.size());

        for (size_t i = 0; i < samples.size(); ++i)
            frames[i] = samples[i] / 2147483648.0;

        auto* state = ebur128_init ((unsigned int) numChannels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_double (state, frames.data(), frames.size() / (size_t) numChannels);
        ebur128_loudness_global (state, &loudness);

        double peak = 0;

        for (int c = 0; c < numChannels; ++c)
        {
            double p = 0;
            ebur128_true_peak (state, (unsigned int) c, &p);
            peak = std::max (peak, p);
        }

        ebur128_destroy (&state);
        truePeakDb = 20.0 * std::log10 (std::max (peak, 1e-10));
        return true;
    }

    /** Runs job in a child process whose files may not grow beyond maxFileBytes and returns
        the text the job returned. Signals are left as this process has them: the test mains
        ignore SIGXFSZ as the program does, so writes past the limit fail with EFBIG instead
        of ending the child. "<ended by signal N>" when a signal ended the child, "<child
        failed>" when it did not report. */
    inline juce::String runWithFileSizeLimit (int64_t maxFileBytes, const std::function<juce::String()>& job)
    {
        int fds[2];

        if (pipe (fds) != 0)
            return "<child failed>";

        const auto pid = fork();

        if (pid == 0)
        {
            close (fds[0]);
            rlimit limit { (rlim_t) maxFileBytes, (rlim_t) maxFileBytes };
            setrlimit (RLIMIT_FSIZE, &limit);

            const auto result = job().toStdString();
            [[maybe_unused]] auto written = write (fds[1], result.data(), result.size());
            close (fds[1]);
            _exit (0);
        }

        close (fds[1]);
        std::string text;
        char chunk[256];

        for (;;)
        {
            const auto got = read (fds[0], chunk, sizeof (chunk));

            if (got <= 0)
                break;

            text.append (chunk, (size_t) got);
        }

        close (fds[0]);
        int status = 0;
        waitpid (pid, &status, 0);

        if (WIFSIGNALED (status))
            return "<ended by signal " + juce::String (WTERMSIG (status)) + ">";

        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return "<child failed>";

        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }
}
