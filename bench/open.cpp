// Opening a long MP3: a 2-hour 44.1 kHz 320 kb/s set opened through openReader, timed beside
// a plain read of the whole file (every byte, from the page cache) in the same run. The first
// open walks the frames and decodes the last few; later opens of the unchanged file (the
// analysis workers, the player, the export) reuse that.
//
// The set is made from 20 s encoded by lame, its audio frames repeated to the length asked.
//
// Usage: bench_open [minutes [--whole]]   (default 120; --whole also times the decoder run
// over the whole stream, which is what every open used to cost)

#include "engine/reading/Mp3FrameScan.h"
#include "engine/reading/SetReader.h"

#include "tests/support/ExportFixtures.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace trevanta;

namespace
{
    template <typename Job>
    double secondsOf (Job&& job)
    {
        const auto start = std::chrono::steady_clock::now();
        job();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    bool makeLongMp3 (const testsupport::TempFolder& folder, const juce::File& out, double minutes)
    {
        const auto wav = folder / "piece.wav";
        const auto piece = folder / "piece.mp3";

        if (! testsupport::runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(),
                                      "synth", "20", "sine", "220", "sine", "330", "remix", "1,2", "1,2", "gain", "-8" })
             || ! testsupport::runTool ({ "lame", "--quiet", "-b", "320", "-q", "2", wav.getFullPathName(), piece.getFullPathName() }))
            return false;

        const auto scan = scanMp3Frames (piece);

        if (! scan.valid || scan.ranges.empty())
            return false;

        juce::MemoryBlock bytes;
        piece.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto& audio = scan.ranges.front();

        juce::FileOutputStream stream (out, 1 << 20);

        if (! stream.openedOk())
            return false;

        stream.write (data, (size_t) audio.start);   // the encoder's tag frame

        const auto copies = (int) std::ceil (minutes * 60.0 / 20.0);

        for (int i = 0; i < copies; ++i)
            stream.write (data + audio.start, (size_t) (audio.end - audio.start));

        stream.flush();
        return stream.getStatus().wasOk();
    }

    juce::int64 plainRead (const juce::File& file)
    {
        juce::FileInputStream in (file);
        std::vector<char> buffer (1 << 20);
        juce::int64 total = 0;

        for (int n; (n = in.read (buffer.data(), (int) buffer.size())) > 0;)
            total += n;

        return total;
    }
}

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 120.0;
    const bool whole = argc > 2 && std::strcmp (argv[2], "--whole") == 0;

    testsupport::TempFolder folder;
    const auto file = folder / "set.mp3";

    if (! makeLongMp3 (folder, file, minutes))
    {
        std::printf ("could not make the MP3 (sox and lame are needed)\n");
        return 1;
    }

    juce::int64 bytes = 0;
    plainRead (file);   // into the page cache, as a file that was just copied or played
    const double reference = secondsOf ([&] { bytes = plainRead (file); });

    juce::int64 length = 0;
    const double firstOpen = secondsOf ([&] { auto r = openReader (file); length = r != nullptr ? r->lengthInSamples : -1; });
    const double laterOpen = secondsOf ([&] { auto r = openReader (file); });

    std::printf ("%.0f-minute MP3 at 320 kb/s, %.1f MB, %lld samples\n", minutes, (double) bytes / 1.0e6, (long long) length);
    std::printf ("plain read of the file (reference)  %8.3f s\n", reference);
    std::printf ("openReader, first open               %8.3f s   (%.2f x the plain read)\n", firstOpen, firstOpen / reference);
    std::printf ("openReader, file already walked      %8.3f s\n", laterOpen);

    if (whole)
    {
        const auto scan = scanMp3Frames (file);
        const double wholeStream = secondsOf ([&]
        {
            juce::MP3AudioFormat format;
            std::unique_ptr<juce::AudioFormatReader> reader (
                format.createReaderFor (new Mp3FramesStream (std::make_unique<juce::FileInputStream> (file), scan.ranges), true));
            juce::AudioBuffer<float> probe (2, 1);

            if (reader != nullptr)
            {
                reader->lengthInSamples = scan.totalSamples;
                reader->read (&probe, 0, 1, scan.totalSamples - 1, true, true);
            }
        });

        std::printf ("decoder over the whole stream (old)  %8.3f s\n", wholeStream);
    }

    return length > 0 ? 0 : 1;
}
