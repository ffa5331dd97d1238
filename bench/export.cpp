// Export speed: a 30-minute 44.1 kHz 24-bit stereo set exported as WAV, FLAC and MP3 with
// a plan that rides the gain, each timed beside the matching reference tool run on the same
// source in the same run: a plain copy through sox for WAV, `flac -5` for FLAC and
// `lame -b 320 -q 2` for MP3.
//
// Usage: bench_export [minutes [formats]]   (default 30 minutes, formats "wav,flac,mp3")

#include "engine/export/ExportLeveled.h"

#include "tests/support/ExportFixtures.h"

#include <chrono>
#include <cstdio>

using namespace trevanta;

namespace
{
    // Runs the job once and hands its success back through ok. Each call overwrites ok, so a
    // result has to be tested before the next call.
    double secondsOf (const std::function<bool()>& job, bool& ok)
    {
        const auto start = std::chrono::steady_clock::now();
        ok = job();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    /** Music-like material: a few tones, a beat and some noise, in 24-bit steps. */
    testsupport::IntSignal setSignal (double rate)
    {
        // The sample depends only on channel and index, with no running state, so the signal is
        // the same in whatever order it is asked for. rate is captured by value because the lambda
        // outlives this call.
        return [rate] (int channel, int64_t i)
        {
            const double t = (double) i / rate;
            const double beat = std::exp (-8.0 * std::fmod (t, 0.5));
            // Scrambles index and channel into 0 to 2000, then maps that to -1 to 1 in steps of
            // 0.001. For i = 0, channel 0 gives 0 and so -1.0; channel 1 gives 40503 >> 5 = 1265
            // and so 0.265.
            const auto noise = (double) ((uint32_t) ((uint64_t) (i * 2654435761u + (uint64_t) channel * 40503u) >> 5) % 2001) / 1000.0 - 1.0;
            const double x = 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t) * beat
                           + 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + channel) * t)
                           + 0.05 * noise;
            // The parts reach at most 0.25 + 0.12 + 0.05 = 0.42, so the scaled value stays well
            // inside the 24-bit range.
            return (int32_t) std::lround (x * 8388607.0);
        };
    }

    /** A plan that rides slowly between -4 and +2 dB, with a limiter working now and then. */
    Plan ridingPlan (const Analysis& analysis)
    {
        Plan plan;
        plan.sampleRate = analysis.sampleRate;
        plan.numSamples = analysis.numSamples;
        // One ride point every half second, 22050 samples at 44.1 kHz.
        plan.hop = (int) (analysis.sampleRate / 2);
        plan.settings.ceilingDbtp = -1.0f;

        // The extra point covers the end of the set: 79,380,000 samples make 3600 hops and
        // therefore 3601 points.
        const auto points = (size_t) (analysis.numSamples / plan.hop + 1);

        for (size_t p = 0; p < points; ++p)
        {
            // One full swing takes 2 pi * 40, about 251 points, or roughly 126 s. The same value
            // goes into rideDb and, as a linear factor, into rideGain, so the two arrays stay in
            // step.
            const auto db = -1.0f + 3.0f * (float) std::sin ((double) p / 40.0);
            plan.rideDb.push_back (db);
            plan.rideGain.push_back (juce::Decibels::decibelsToGain (db));
        }

        // One limiter gain per 32 samples, rounded up so that a partial last bin has an entry too:
        // 33 samples need 2 bins.
        const auto bins = (size_t) ((analysis.numSamples + 31) / 32);
        plan.limiterGain.assign (bins, 1.0f);

        // The dips are placed by position, not found from the signal. Every 997 bins is 31,904
        // samples, about 0.72 s at 44.1 kHz, and 0.9 is close to -0.9 dB.
        for (size_t b = 0; b < bins; b += 997)
            plan.limiterGain[b] = 0.9f;

        return plan;
    }

    // Below 1 means our export was faster: 6 s against 12 s prints 0.50.
    void report (const char* what, double ours, double reference, const char* referenceName)
    {
        std::printf ("%-5s  ours %7.2f s   %-28s %7.2f s   ratio %.2f\n", what, ours, referenceName, reference, ours / reference);
    }
}

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 30.0;
    const int rate = 44100;
    const auto frames = (int64_t) (minutes * 60.0 * rate);
    // Formats are picked by a case-sensitive substring test, so "wav,mp3" leaves out FLAC.
    const juce::String formats = argc > 2 ? argv[2] : "wav,flac,mp3";

    testsupport::TempFolder folder;
    const auto source = folder / "set.wav";
    std::printf ("Writing a %.0f-minute 44.1 kHz 24-bit stereo set...\n", minutes);

    if (! testsupport::writePcmWav (source, rate, 2, 24, frames, setSignal (rate)))
    {
        std::printf ("could not write the source\n");
        return 1;
    }

    const auto analysis = testsupport::describeFile (source);
    // The plan takes only the sample rate and length from the analysis, so computing a real plan
    // plays no part in this benchmark.
    const auto plan = ridingPlan (analysis);
    bool ok = false;

    // Read the source once so that every run starts from the page cache.
    {
        juce::FileInputStream in (source);
        juce::HeapBlock<char> chunk (1 << 20);

        while (in.read (chunk, 1 << 20) > 0) {}
    }

    // A format that was not asked for keeps these starting values, but they are not printed,
    // because the same contains tests guard the report rows.
    double ourWav = 0, refWav = 1, refWavSynced = 1, ourFlac = 0, refFlac = 1, refFlacSynced = 1, ourMp3 = 0, refMp3 = 1;

    if (formats.contains ("wav"))
    {
    const auto wavOut = folder / "ours.wav", wavRef = folder / "ref.wav";
    // exportLeveled returns a string, and an empty one means success.
    ourWav = secondsOf ([&] { return exportLeveled (analysis, plan, wavOut, {}, ExportType::Wav).isEmpty(); }, ok);
    if (! ok) { std::printf ("WAV export failed\n"); return 1; }
    refWav = secondsOf ([&] { return testsupport::runTool ({ "sox", source.getFullPathName(), wavRef.getFullPathName() }); }, ok);
    // Our export includes syncing its file to disk, so the second reference adds that cost to the
    // copy: 10 s of sox and 2 s of sync count as 12 s.
    refWavSynced = refWav + secondsOf ([&] { return testsupport::runTool ({ "sync", wavRef.getFullPathName() }); }, ok);
    // Deleted outside the timed work and before the next format, so these large files do not pile
    // up on the disk.
    wavOut.deleteFile();
    wavRef.deleteFile();
    }

    if (formats.contains ("flac"))
    {
    const auto flacOut = folder / "ours.flac", flacRef = folder / "ref.flac";
    ourFlac = secondsOf ([&] { return exportLeveled (analysis, plan, flacOut, {}, ExportType::Flac).isEmpty(); }, ok);
    if (! ok) { std::printf ("FLAC export failed\n"); return 1; }
    refFlac = secondsOf ([&] { return testsupport::runTool ({ "flac", "-5", "-s", "-f", "-o", flacRef.getFullPathName(), source.getFullPathName() }); }, ok);
    // As for WAV, the encoder's time plus the sync makes the reference that also reaches the disk.
    refFlacSynced = refFlac + secondsOf ([&] { return testsupport::runTool ({ "sync", flacRef.getFullPathName() }); }, ok);
    flacOut.deleteFile();
    flacRef.deleteFile();
    }

    if (formats.contains ("mp3"))
    {
    const auto mp3Out = folder / "ours.mp3", mp3Ref = folder / "ref.mp3";
    ourMp3 = secondsOf ([&] { return exportLeveled (analysis, plan, mp3Out, {}, ExportType::Mp3).isEmpty(); }, ok);
    if (! ok) { std::printf ("MP3 export failed\n"); return 1; }
    // MP3 has this one reference, without a sync, and so gets a single row in the report.
    refMp3 = secondsOf ([&] { return testsupport::runTool ({ "lame", "--silent", "-b", "320", "-q", "2", source.getFullPathName(), mp3Ref.getFullPathName() }); }, ok);
    if (! ok) { std::printf ("lame failed\n"); return 1; }
    }

    // Nothing is reported until every chosen format has run, so an early return above also drops
    // the times already taken.
    std::printf ("\nExport of %.0f minutes (%lld frames); ours includes the temporary file, the check of the\n"
                 "finished file, syncing it to disk and the final rename.\n\n", minutes, (long long) frames);
    if (formats.contains ("wav"))
    {
        report ("WAV", ourWav, refWav, "sox copy");
        // The empty label marks a second row for the same export, set against the slower, synced
        // reference.
        report ("", ourWav, refWavSynced, "sox copy + sync");
    }

    if (formats.contains ("flac"))
    {
        report ("FLAC", ourFlac, refFlac, "flac -5");
        report ("", ourFlac, refFlacSynced, "flac -5 + sync");
    }

    if (formats.contains ("mp3"))
        report ("MP3", ourMp3, refMp3, "lame -b 320 -q 2");
    return 0;
}
