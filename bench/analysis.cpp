// Times analyseFile on a 30-minute 44.1 kHz 24-bit stereo WAV beside libebur128
// (integrated loudness and true peak) on the same samples, in the same run; then on the
// same set as a 320 kbit/s MP3 beside ffmpeg decoding that MP3 on one thread (wall and
// processor time); then how long a cancel takes to come back while a 2-hour MP3 and a
// 2-hour FLAC are measured.
//
//   bench_analysis [file.wav]
//
// Without an argument the set is made in a temporary folder and deleted afterwards. The
// MP3 is made with lame, the 2-hour FLAC with sox; both are deleted afterwards.

#include "engine/measuring/AnalyseFile.h"
#include "engine/reading/Mp3FrameScan.h"

#include <ebur128.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Uses the steady clock, which cannot step back when the system time is adjusted.
    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** A 30-minute stand-in for a DJ set: kick, bass, chords and noisy hats, with louder
        and quieter passages. */
    bool makeSet (const juce::File& file)
    {
        constexpr double rate = 44100.0;
        // 1800 s at 44100 Hz is 79,380,000 frames, about 476 MB at 6 bytes a frame, so the set is
        // generated and written block by block instead of being held in memory.
        constexpr int64_t frames = (int64_t) (30 * 60 * rate);

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        // A created writer owns the stream, so the unique_ptr must let go here or the stream would
        // be deleted twice. Releasing it before the null test would leak it when no writer was
        // made.
        stream.release();

        constexpr int blockFrames = 65536;
        juce::AudioBuffer<float> block (2, blockFrames);
        // The fixed seed gives every run the same samples, so results can be compared between
        // runs.
        uint32_t noise = 12345;

        for (int64_t first = 0; first < frames; first += blockFrames)
        {
            // The last block is shorter: 79,380,000 frames make 1211 full blocks and one of 15,904
            // frames.
            const int n = (int) std::min ((int64_t) blockFrames, frames - first);

            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (first + i) / rate;
                const double beat = std::fmod (t, 0.48);
                const double track = 0.5 + 0.5 * std::sin (2.0 * M_PI * t / 420.0);   // slow changes of level
                // Each minute has 45 s at full level and 15 s at 0.3. The chord is added outside
                // this factor below, so it does not drop with the quiet passages.
                const double section = std::fmod (t, 60.0) < 45.0 ? 1.0 : 0.3;
                // The phase runs on beat, not on t, so each kick starts from zero. By the next
                // one, 0.48 s later, the envelope is down to exp (-4.32), about 0.013.
                const double kick = 0.45 * std::exp (-beat * 9.0) * std::sin (2.0 * M_PI * 55.0 * beat);
                const double bass = 0.1 * std::sin (2.0 * M_PI * 110.0 * t);
                const double chord = 0.05 * (std::sin (2.0 * M_PI * 440.0 * t) + std::sin (2.0 * M_PI * 659.25 * t));

                for (int ch = 0; ch < 2; ++ch)
                {
                    // The unsigned product wraps at 32 bits, and one state serves both channels in
                    // turn, so left and right get different noise.
                    noise = noise * 1664525u + 1013904223u;
                    // The top 24 bits divided by 2^23, less 1, give values from -1 to just under
                    // 1. Shifting t by 0.24 s puts each hat halfway between two kicks.
                    const double hat = 0.08 * std::exp (-std::fmod (t + 0.24, 0.48) * 60.0)
                                         * ((double) (noise >> 8) / 8388608.0 - 1.0);
                    // The parts add up to at most 0.45 + 0.1 + 0.08 + 0.1 = 0.73 and the level
                    // factor runs from 0.4 to 1.0, so the sum stays inside full scale.
                    block.setSample (ch, i, (float) ((0.4 + 0.6 * track) * (section * (kick + bass + hat) + chord)));
                }
            }

            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
        }

        // Returning destroys the writer, which completes the WAV header and closes the file; main
        // opens it only after that.
        return true;
    }

    double cpuSeconds (int who)
    {
        rusage usage {};
        getrusage (who, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1e6
             + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec / 1e6;
    }

    /** Runs a tool and waits for it; true when it ran and exited with 0. */
    bool runTool (const juce::StringArray& args)
    {
        std::vector<std::string> strings;
        for (const auto& a : args)
            strings.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& a : strings)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        pid_t pid = 0;
        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;

        int status = 0;
        if (waitpid (pid, &status, 0) != pid)
            return false;

        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    struct Timing
    {
        double wall = 0.0, cpu = 0.0;
    };

    /** Our measurement of a set, wall and processor time of this process. */
    bool timeAnalysis (const juce::File& file, Timing& timing, float& loudness)
    {
        juce::String error;
        const double cpuBefore = cpuSeconds (RUSAGE_SELF);
        const auto start = Clock::now();
        const auto analysis = trevanta::analyseFile (file, error, {}, { 0, -1 });
        timing.wall = secondsSince (start);
        timing.cpu = cpuSeconds (RUSAGE_SELF) - cpuBefore;

        if (analysis == nullptr)
        {
            std::fprintf (stderr, "analyseFile failed on %s: %s\n", file.getFileName().toRawUTF8(), error.toRawUTF8());
            return false;
        }

        loudness = analysis->integratedLoudness();
        return true;
    }

    /** ffmpeg decoding the file on one thread into nothing, wall and processor time. */
    bool timeFfmpegDecode (const juce::File& file, Timing& timing)
    {
        const double cpuBefore = cpuSeconds (RUSAGE_CHILDREN);
        const auto start = Clock::now();
        const bool ok = runTool ({ "ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", file.getFullPathName(),
                                   "-f", "null", "-" });
        timing.wall = secondsSince (start);
        timing.cpu = cpuSeconds (RUSAGE_CHILDREN) - cpuBefore;
        return ok;
    }

    /** Starts measuring the file and cancels once a fraction is done: the seconds from the
        cancel to analyseFile's return, or a negative number when it did not end cancelled. */
    double cancelLatency (const juce::File& file, double cancelAt)
    {
        std::atomic<bool> asked { false };
        Clock::time_point cancelledAt;
        juce::String error;

        const auto progress = [&] (double fraction)
        {
            if (fraction < cancelAt)
                return true;

            if (! asked.exchange (true))
                cancelledAt = Clock::now();

            return false;
        };

        const auto analysis = trevanta::analyseFile (file, error, progress, { 0, -1 });
        const double latency = secondsSince (cancelledAt);
        return analysis == nullptr && error == "Cancelled." && asked.load() ? latency : -1.0;
    }

    /** The frames of an MP3 written times times after each other, without its tag frames:
        one long stream of the same kind. */
    bool repeatMp3Frames (const juce::File& source, const juce::File& target, int times)
    {
        const auto scan = trevanta::scanMp3Frames (source);
        juce::MemoryBlock bytes;

        if (! scan.valid || ! source.loadFileAsData (bytes))
            return false;

        target.deleteFile();
        juce::FileOutputStream out (target);

        if (! out.openedOk())
            return false;

        for (int t = 0; t < times; ++t)
            for (const auto& range : scan.ranges)
                if (! out.write (static_cast<const char*> (bytes.getData()) + range.start, (size_t) (range.end - range.start)))
                    return false;

        return true;
    }

    struct Reference
    {
        // loudness is in LUFS, but truePeak is a linear amplitude that main turns into decibels.
        // It starts at 0 because the channel peaks are folded in with max.
        double seconds = 0.0, loudness = 0.0, truePeak = 0.0;
    };

    /** libebur128 over the file's samples as JUCE reads them; only its own work is timed. */
    bool measureWithLibebur128 (const juce::File& file, Reference& result)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return false;

        const int channels = (int) reader->numChannels;
        auto* state = ebur128_init ((unsigned) channels, (unsigned long) reader->sampleRate,
                                    EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        if (state == nullptr)
            return false;

        constexpr int blockFrames = 1 << 16;
        juce::AudioBuffer<float> block (channels, blockFrames);
        std::vector<float> interleaved ((size_t) blockFrames * (size_t) channels);
        Clock::duration spent {};

        for (juce::int64 first = 0; first < reader->lengthInSamples; first += blockFrames)
        {
            const int n = (int) std::min ((juce::int64) blockFrames, reader->lengthInSamples - first);
            reader->read (&block, 0, n, first, true, true);

            // JUCE keeps one array per channel, while libebur128 takes whole frames: in stereo,
            // channel 1 of frame 3 goes to index 7. This is done before the clock starts.
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    interleaved[(size_t) (i * channels + ch)] = block.getSample (ch, i);

            const auto start = Clock::now();
            ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
            spent += Clock::now() - start;
        }

        // The gating over the whole programme happens in this call, so it is timed along with the
        // blocks.
        const auto start = Clock::now();
        ebur128_loudness_global (state, &result.loudness);

        // The library gives a peak per channel; the highest one stands for the file, to match the
        // single figure main takes from the analysis.
        for (int ch = 0; ch < channels; ++ch)
        {
            double peak = 0.0;
            ebur128_true_peak (state, (unsigned) ch, &peak);
            result.truePeak = std::max (result.truePeak, peak);
        }

        spent += Clock::now() - start;
        ebur128_destroy (&state);

        result.seconds = std::chrono::duration<double> (spent).count();
        return true;
    }
}

int main (int argc, char** argv)
{
    juce::File set;
    std::unique_ptr<juce::TemporaryFile> made;

    if (argc > 1)
    {
        set = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    }
    else
    {
        made = std::make_unique<juce::TemporaryFile> (".wav");
        set = made->getFile();
        std::printf ("making a 30-minute 44.1 kHz 24-bit stereo WAV in %s ...\n", set.getFullPathName().toRawUTF8());
        std::fflush (stdout);

        if (! makeSet (set))
        {
            std::fprintf (stderr, "could not write %s\n", set.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    // Read the file once so that both measurements start from the page cache.
    {
        juce::FileInputStream warm (set);
        juce::HeapBlock<char> buffer (1 << 20);
        while (warm.read (buffer, 1 << 20) > 0) {}
    }

    juce::String error;
    const auto start = Clock::now();
    const auto analysis = trevanta::analyseFile (set, error, {}, { 0, -1 });
    const double ours = secondsSince (start);

    if (analysis == nullptr)
    {
        std::fprintf (stderr, "analyseFile failed: %s\n", error.toRawUTF8());
        return 1;
    }

    float ourPeak = 0.0f;
    for (float p : analysis->truePeak)
        ourPeak = std::max (ourPeak, p);

    Reference reference;
    if (! measureWithLibebur128 (set, reference))
    {
        std::fprintf (stderr, "libebur128 could not measure the file\n");
        return 1;
    }

    const float ourLoudness = analysis->integratedLoudness();

    std::printf ("set: %s, %.1f minutes, %s\n", set.getFileName().toRawUTF8(),
                 (double) analysis->numSamples / analysis->sampleRate / 60.0, analysis->describe().toRawUTF8());
    std::printf ("hardware threads: %u\n", std::thread::hardware_concurrency());
    std::printf ("analyseFile:  %8.3f s   integrated %.3f LUFS   true peak %.3f dBTP\n",
                 ours, (double) ourLoudness, 20.0 * std::log10 ((double) ourPeak));
    std::printf ("libebur128:   %8.3f s   integrated %.3f LUFS   true peak %.3f dBTP\n",
                 reference.seconds, reference.loudness, 20.0 * std::log10 (reference.truePeak));
    std::printf ("speed-up: %.1fx   loudness difference: %.4f LU\n",
                 reference.seconds / ours, (double) ourLoudness - reference.loudness);
    std::fflush (stdout);

    // The same set as an MP3: our measurement on all processors beside ffmpeg's plain
    // decode on one thread.
    juce::TemporaryFile mp3 (".mp3");
    std::printf ("encoding the set as a 320 kbit/s MP3 with lame ...\n");
    std::fflush (stdout);

    if (! runTool ({ "lame", "--quiet", "-b", "320", set.getFullPathName(), mp3.getFile().getFullPathName() }))
    {
        std::fprintf (stderr, "lame could not encode the set\n");
        return 1;
    }

    {
        juce::FileInputStream warm (mp3.getFile());
        juce::HeapBlock<char> buffer (1 << 20);
        while (warm.read (buffer, 1 << 20) > 0) {}
    }

    Timing ffmpegTiming, mp3Timing;
    float mp3Loudness = 0.0f;

    if (! timeFfmpegDecode (mp3.getFile(), ffmpegTiming) || ! timeAnalysis (mp3.getFile(), mp3Timing, mp3Loudness))
    {
        std::fprintf (stderr, "the MP3 could not be decoded or measured\n");
        return 1;
    }

    std::printf ("MP3 analyseFile:        %8.3f s wall  %8.3f s CPU   integrated %.3f LUFS\n",
                 mp3Timing.wall, mp3Timing.cpu, (double) mp3Loudness);
    std::printf ("ffmpeg -f null decode:  %8.3f s wall  %8.3f s CPU   (one thread)\n", ffmpegTiming.wall, ffmpegTiming.cpu);
    std::printf ("MP3 against ffmpeg: wall %.2fx (goal at most 0.5x), CPU %.2fx (goal at most 4x)\n",
                 mp3Timing.wall / ffmpegTiming.wall, mp3Timing.cpu / ffmpegTiming.cpu);
    std::fflush (stdout);

    // Cancel while a 2-hour MP3 and a 2-hour FLAC are measured, 40 % of the way in.
    juce::TemporaryFile longMp3 (".mp3"), longFlac (".flac");
    std::printf ("making a 2-hour MP3 and a 2-hour FLAC ...\n");
    std::fflush (stdout);

    if (! repeatMp3Frames (mp3.getFile(), longMp3.getFile(), 4)
         || ! runTool ({ "sox", set.getFullPathName(), set.getFullPathName(), set.getFullPathName(), set.getFullPathName(),
                         "-C", "0", longFlac.getFile().getFullPathName() }))
    {
        std::fprintf (stderr, "could not make the 2-hour files\n");
        return 1;
    }

    const double mp3Cancel = cancelLatency (longMp3.getFile(), 0.4);
    const double flacCancel = cancelLatency (longFlac.getFile(), 0.4);
    std::printf ("cancel to return, 2-hour MP3:  %8.1f ms\n", mp3Cancel * 1000.0);
    std::printf ("cancel to return, 2-hour FLAC: %8.1f ms   (goal at most 100 ms each; negative: not cancelled)\n",
                 flacCancel * 1000.0);
    return 0;
}
