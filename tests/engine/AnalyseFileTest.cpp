/*
 * Writes synthetic signals to files in a temporary folder, measures them with analyseFile or
 * analyseFileWith, and checks the Analysis that comes back. The generators compute a sample from
 * its absolute frame number, so the same call gives the same signal however the writer splits it
 * into blocks. Results are held against EBU Tech 3341 levels, against libebur128, and against a
 * plain recomputation that must match to the bit. The variants with a thread count or an
 * AnalysisPlatform simulate machines with few threads or little memory. A refused or cancelled
 * measurement is expected to return null and set the error text, while a successful one leaves
 * that text alone.
 */
#include "engine/measuring/AnalyseFile.h"
#include "engine/measuring/KWeighting.h"
#include "engine/measuring/TruePeak.h"
#include "engine/texts/Translation.h"
#include "support/ExportFixtures.h"
#include "support/SignalFiles.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

using namespace trevanta;
using testsupport::TempFolder;
using trevanta::test::writeSignalFile;

namespace
{
    // Start 0 with a negative length, which stands for everything up to the end of the file.
    constexpr SampleRange wholeSet { 0, -1 };

    // Amplitude ratio, not power: -6 dB gives about 0.501. To get a power from it, pass twice the
    // level, since 0.501 squared is dbToGain (-12).
    double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

    /** Deterministic noise in -1..1 for a frame and channel, the same however the signal
        is cut into blocks. */
    float noiseAt (int64_t frame, int channel)
    {
        // The unsigned products wrap around, which is well defined and part of the mixing. Frame
        // and channel have separate multipliers, so two channels get different noise at the same
        // frame.
        uint64_t z = (uint64_t) frame * 2654435761u + (uint64_t) channel * 0x9E3779B97F4A7C15ull + 0x1234567u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly. Divided by 2^52 they span 0 to just under 2, and
        // subtracting 1 centres that on zero.
        return (float) ((double) (z >> 11) / (double) (1ull << 52) - 1.0);
    }

    /** A 1 kHz sine on every channel whose level steps through segments of (seconds, dBFS). */
    test::SignalGenerator steppedSine (double rate, std::vector<std::pair<double, double>> segments)
    {
        // The segments are captured by value because the generator outlives this call's
        // parameters.
        return [rate, segments] (int64_t first, juce::AudioBuffer<float>& block)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const int64_t frame = first + i;
                // The gain starts at zero, so frames after the last segment are silent.
                double t = (double) frame / rate, gain = 0.0;

                for (const auto& [seconds, db] : segments)
                {
                    if (t < seconds) { gain = dbToGain (db); break; }
                    // Makes t relative to the next segment. With segments of 10 s and 60 s, t = 15
                    // fails the first test, becomes 5, and picks the second level.
                    t -= seconds;
                }

                // The phase comes from the absolute frame rather than from the segment, so the
                // sine runs on unbroken where the level steps or a new block begins.
                const auto x = (float) (gain * std::sin (2.0 * M_PI * 1000.0 * (double) frame / rate));

                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    block.setSample (ch, i, x);
            }
        };
    }

    /** Something like dance music: a kick every half second, bass, a chord, hats, and a
        quieter breakdown every few bars. */
    test::SignalGenerator musicLike (double rate)
    {
        return [rate] (int64_t first, juce::AudioBuffer<float>& block)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const int64_t frame = first + i;
                const double t = (double) frame / rate;
                // The quarter-second shift puts the hats halfway between the kicks: at t = 0.25
                // offBeat is 0 while beat is 0.25.
                const double beat = std::fmod (t, 0.5), offBeat = std::fmod (t + 0.25, 0.5);
                // Sixteen seconds at full level, then eight at a quarter of it (-12 dB). The chord
                // is added outside this factor, so the breakdown never falls silent.
                const double section = std::fmod (t, 24.0) < 16.0 ? 1.0 : 0.25;

                // The pitch starts at 50 + 60 = 110 Hz and settles at 50 Hz within a fraction of
                // the beat, while the level decays with a time constant of 0.12 s.
                const double kick = 0.5 * std::exp (-beat / 0.12) * std::sin (2.0 * M_PI * (50.0 + 60.0 * std::exp (-beat / 0.03)) * beat);
                const double bass = 0.12 * (std::sin (2.0 * M_PI * 110.0 * t) + 0.5 * std::sin (2.0 * M_PI * 220.0 * t) + 0.33 * std::sin (2.0 * M_PI * 330.0 * t));
                const double chord = 0.07 * (1.0 + 0.3 * std::sin (2.0 * M_PI * 0.25 * t));

                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                {
                    // Channel 0 gets the 440 Hz tone at 1.0 and the 659.25 Hz tone at 1.6 - 1.0 =
                    // 0.6; the other channels get them the other way round. A mix-up between the
                    // first two channels therefore changes the numbers.
                    const double pan = ch == 0 ? 1.0 : 0.6;
                    const double hat = 0.15 * std::exp (-offBeat / 0.02) * noiseAt (frame, ch);
                    const double tones = chord * (pan * std::sin (2.0 * M_PI * 440.0 * t)
                                                  + std::sin (2.0 * M_PI * 554.37 * t)
                                                  + (1.6 - pan) * std::sin (2.0 * M_PI * 659.25 * t));
                    block.setSample (ch, i, (float) (section * (kick + bass + hat) + tones));
                }
            }
        };
    }

    test::SignalGenerator noise (double gain)
    {
        // Without correlation between the channels, and with energy up to half the sample rate,
        // this is the hard case for a true peak filter.
        return [gain] (int64_t first, juce::AudioBuffer<float>& block)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, (float) (gain * noiseAt (first + i, ch)));
        };
    }

    /** libebur128's integrated loudness (and, when asked, true peak) of a file's samples. */
    double referenceLoudness (const juce::File& file, double* truePeak = nullptr)
    {
        double rate = 0.0;
        // Reads back what the file holds, so the reference sees the same rounding to 16 or 24 bits
        // as the analysis does.
        const auto samples = test::readWholeFile (file, &rate);
        const int channels = samples.getNumChannels();
        // The true peak mode has to be requested here; without it ebur128_true_peak returns an
        // error later on.
        auto* state = ebur128_init ((unsigned) channels, (unsigned long) rate,
                                    EBUR128_MODE_I | (truePeak != nullptr ? EBUR128_MODE_TRUE_PEAK : 0));

        // libebur128 takes frames with their channels side by side, while the buffer keeps one
        // array per channel.
        std::vector<float> interleaved ((size_t) samples.getNumSamples() * (size_t) channels);
        for (int i = 0; i < samples.getNumSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) i * (size_t) channels + (size_t) ch] = samples.getSample (ch, i);

        ebur128_add_frames_float (state, interleaved.data(), (size_t) samples.getNumSamples());

        double loudness = 0.0;
        ebur128_loudness_global (state, &loudness);

        if (truePeak != nullptr)
        {
            *truePeak = 0.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                // A linear amplitude, 1.0 being full scale, like the values in Analysis::truePeak.
                // The caller turns both into decibels before comparing.
                double peak = 0.0;
                ebur128_true_peak (state, (unsigned) ch, &peak);
                *truePeak = std::max (*truePeak, peak);
            }
        }

        ebur128_destroy (&state);
        return loudness;
    }

    float highest (const std::vector<float>& values)
    {
        // Starting from zero suits peaks, which are magnitudes; an empty vector also gives 0.
        float h = 0.0f;
        for (float v : values)
            h = std::max (h, v);
        return h;
    }

    std::unique_ptr<Analysis> analyse (const juce::File& file, juce::String& error, SampleRange range = wholeSet)
    {
        // The empty argument is the progress callback, so a measurement started here can't be
        // cancelled.
        return analyseFile (file, error, {}, range);
    }

    template <typename T>
    bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
    {
        // Compares bytes, not values: 0.0 and -0.0 differ, and a NaN equals a NaN with the same
        // bits. The sizes are compared first so that memcmp stays inside both arrays.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0;
    }
}

TEST (AnalyseFile, Tech3341LoudnessCases)
{
    // EBU Tech 3341 cases 1 to 5 at 48 kHz, stereo 24-bit: each reads -23 LUFS within
    // 0.1 LU (cases 1 and 2: -23 and -33).
    struct Case { const char* name; std::vector<std::pair<double, double>> segments; double expected; };
    // A sine's mean square lies 3 dB below its peak and two equal channels add 3 dB, so a stereo
    // tone of -23 dBFS reads -23 LUFS. The third case needs the relative gate: averaged without
    // it, 60 s at -23 and 20 s at -36 would read about -24.2. In the fourth, the -72 parts also
    // lie under the absolute gate of -70 LUFS. In the last one nothing is gated, and the mixture
    // itself averages -23.0.
    const Case cases[] = {
        { "-23 dBFS", { { 20.0, -23.0 } }, -23.0 },
        { "-33 dBFS", { { 20.0, -33.0 } }, -33.0 },
        { "-36/-23/-36", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0 },
        { "-72/-36/-23/-36/-72", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0 },
        { "-26/-20/-26", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0 },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double seconds = 0.0;
        for (const auto& s : c.segments)
            seconds += s.first;

        const auto file = temp / "case.wav";
        // Rounded rather than cut off: the last case lasts 60.1 s, or 2884800 frames, and a
        // product landing just below that in floating point would otherwise lose one.
        ASSERT_TRUE (writeSignalFile (file, 48000.0, 2, 24, (int64_t) std::llround (seconds * 48000.0), steppedSine (48000.0, c.segments)));

        juce::String error;
        const auto a = analyse (file, error);
        ASSERT_NE (a, nullptr) << error;
        EXPECT_NEAR (a->integratedLoudness(), c.expected, 0.1);
    }
}

TEST (AnalyseFile, LoudnessOfNoiseAndMusicAgreesWithLibebur128)
{
    struct Case { const char* name; double rate; int bits; test::SignalGenerator signal; double seconds; bool bandLimited; };
    // The 40 s piece goes through a whole 24 s cycle and into the next; the 20 s one ends four
    // seconds into its first breakdown. Both therefore hold passages 12 dB apart for the gate to
    // deal with.
    const Case cases[] = {
        { "noise 44.1 kHz 16-bit", 44100.0, 16, noise (0.3), 20.0, false },
        { "music 44.1 kHz 24-bit", 44100.0, 24, musicLike (44100.0), 40.0, true },
        { "music 96 kHz float", 96000.0, 32, musicLike (96000.0), 20.0, true },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "signal.wav";
        ASSERT_TRUE (writeSignalFile (file, c.rate, 2, c.bits, (int64_t) (c.seconds * c.rate), c.signal));

        juce::String error;
        const auto a = analyse (file, error);
        ASSERT_NE (a, nullptr) << error;

        double referencePeak = 0.0;
        const double reference = referenceLoudness (file, &referencePeak);
        EXPECT_NEAR (a->integratedLoudness(), reference, 0.05);

        // libebur128 oversamples less and with a shorter filter, so on full-band noise it
        // misses more of the peaks between samples; on music both must agree closely.
        if (c.bandLimited)
            EXPECT_NEAR (20.0 * std::log10 (highest (a->truePeak)), 20.0 * std::log10 (referencePeak), 0.3);
    }
}

TEST (AnalyseFile, TruePeakOfTech3341Sines)
{
    // Through a float file, so that the +3 dBFS case survives. Continuous peak = amplitude.
    struct Case { double divisor; double amplitude; double phaseDegrees; };
    // At a sixth of the rate from 60 degrees the samples fall on 60, 120, 180 degrees and so on,
    // so the largest is 0.5 * 0.866 = 0.433, about 1.25 dB under the real peak. At an eighth from
    // 67.5 degrees it is 0.462. The first case is the control, with samples right on the crest.
    const Case cases[] = { { 4.0, 0.5, 0.0 }, { 4.0, 0.5, 45.0 }, { 6.0, 0.5, 60.0 },
                           { 8.0, 0.5, 67.5 }, { 4.0, 1.41, 45.0 },
                           { 4.0, 1.0, 45.0 } };   // samples at 0.7071, true peak 1.0
    constexpr double rate = 48000.0;
    // Two seconds with fades of 10 ms. A tone that starts or stops abruptly overshoots once
    // interpolated, and would read above its amplitude.
    const int64_t n = 96000, fade = 480;

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs/" << c.divisor << " at " << c.amplitude << ", " << c.phaseDegrees);
        const auto file = temp / "peak.wav";

        ASSERT_TRUE (writeSignalFile (file, rate, 2, 32, n, [&] (int64_t first, juce::AudioBuffer<float>& block)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const int64_t k = first + i;
                // The smallest of the three wins: frame 0 gives 0, frame 240 gives 0.5, frame 480
                // onwards gives 1, and the last frame is 0 again.
                const double envelope = std::min ({ 1.0, (double) k / (double) fade, (double) (n - 1 - k) / (double) fade });
                const auto x = (float) (c.amplitude * envelope * std::sin (2.0 * M_PI * (double) k / c.divisor + c.phaseDegrees * M_PI / 180.0));
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }
        }));

        juce::String error;
        const auto a = analyse (file, error);
        ASSERT_NE (a, nullptr) << error;
        // The tolerance of 0.05 dB is far smaller than what the samples alone would miss, which is
        // 3 dB for the 45 degree cases.
        EXPECT_NEAR (20.0 * std::log10 (highest (a->truePeak)), 20.0 * std::log10 (c.amplitude), 0.05);

    }
}

TEST (AnalyseFile, RecordHoldsTheSourcesFacts)
{
    TempFolder temp;
    const auto file = temp / "facts.wav";
    // 133534 frames, a multiple of neither 4410 nor 32, so both the blocks and the bins end with a
    // partly filled one.
    const int64_t frames = 44100 * 3 + 1234;
    ASSERT_TRUE (writeSignalFile (file, 44100.0, 2, 24, frames, noise (0.1)));

    // A marker text, to prove that success doesn't write to the caller's error string.
    juce::String error = "untouched";
    const auto a = analyse (file, error);
    ASSERT_NE (a, nullptr);

    EXPECT_EQ (error, "untouched");
    EXPECT_EQ (a->file, file);
    EXPECT_TRUE (a->formatName.containsIgnoreCase ("WAV"));
    EXPECT_EQ (a->sampleRate, 44100.0);
    EXPECT_EQ (a->numChannels, 2);
    EXPECT_EQ (a->bitsPerSample, 24);
    EXPECT_FALSE (a->usesFloatingPointData);
    EXPECT_EQ (a->numSamples, frames);
    EXPECT_EQ (a->startSample, 0);
    EXPECT_EQ (a->fileLengthInSamples, frames);
    EXPECT_EQ (a->blockSize, 4410);
    // Rounded up: 30 full blocks and one of 1234 samples make 31. In the same way the bins of 32
    // samples come to 4173.
    EXPECT_EQ (a->blockPower.size(), (size_t) ((frames + 4409) / 4410));
    EXPECT_EQ (a->truePeak.size(), (size_t) ((frames + 31) / 32));
    EXPECT_EQ (a->meanSquare.size(), a->truePeak.size());
}

TEST (AnalyseFile, RangesAndTheOneSecondMinimum)
{
    TempFolder temp;
    const auto file = temp / "short.wav";
    const int64_t frames = 8000 * 3;
    ASSERT_TRUE (writeSignalFile (file, 8000.0, 1, 16, frames, noise (0.2)));

    const auto tooShort = translate ("This file is too short (or empty) to level.");

    struct Case { SampleRange range; int64_t start; int64_t length; };   // length -1: refused
    // The range is first fitted to the 24000 frames of the file, and the one-second minimum
    // applies to what remains. A start below zero moves to 0 without shortening the length, so {
    // -500, 9000 } still measures 9000 samples. Any of the negative lengths here means up to the
    // end, not just -1.
    const Case cases[] = {
        { { 0, 8000 }, 0, 8000 },                   // one second exactly
        { { 0, 7999 }, 0, -1 },                     // one sample less
        { { 16000, -1 }, 16000, 8000 },             // negative length: up to the end
        { { 16001, -1 }, 0, -1 },                   // what is left is under a second
        { { 10000, 100000 }, 10000, 14000 },        // longer than what remains: to the end
        { { -500, 9000 }, 0, 9000 },                // start below 0 counts as 0
        { { frames + 10, 8000 }, 0, -1 },           // past the end: nothing left
        { { 5000, -7 }, 5000, frames - 5000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.range.start << ", " << c.range.length);
        juce::String error;
        const auto a = analyse (file, error, c.range);

        if (c.length < 0)
        {
            EXPECT_EQ (a, nullptr);
            EXPECT_EQ (error, tooShort);
            continue;
        }

        ASSERT_NE (a, nullptr) << error;
        EXPECT_EQ (a->startSample, c.start);
        EXPECT_EQ (a->numSamples, c.length);
        EXPECT_EQ (a->fileLengthInSamples, frames);
        // At 8 kHz a block is 800 samples, counted from the start of the range: 14000 samples are
        // 17.5 blocks and give 18.
        EXPECT_EQ (a->blockPower.size(), (size_t) ((c.length + 799) / 800));
    }
}

TEST (AnalyseFile, ShortLastBlockAndBinAreAveragedOverTheirOwnSamples)
{
    // A steady tone: every block and bin holds about the same power, the short last ones
    // included (averaged over blockSize they would read a quarter of it).
    TempFolder temp;
    const auto file = temp / "tone.wav";
    // 88200 + 1102 + 8 = 89310 frames, because 4410 / 4 is an integer division. That is 20 full
    // blocks and one of 1110 samples, hence the 21 expected below.
    const int64_t frames = 44100 * 2 + 4410 / 4 + 8;   // last block 1110 samples, last bin 8
    ASSERT_TRUE (writeSignalFile (file, 44100.0, 2, 24, frames, steppedSine (44100.0, { { 10.0, -6.0 } })));

    juce::String error;
    const auto a = analyse (file, error);
    ASSERT_NE (a, nullptr) << error;

    const auto& blocks = a->blockPower;
    ASSERT_EQ (blocks.size(), 21u);
    EXPECT_NEAR (blocks.back() / blocks[10], 1.0, 0.02);
    // The tolerance is wide because a bin spans at most 32 samples, less than the 44.1 samples of
    // one period of the tone. Its mean square therefore depends on where in the wave the bin
    // falls.
    EXPECT_NEAR (a->meanSquare.back() / a->meanSquare[100], 1.0, 0.3);
    // The amplitude is 0.501 and its square 0.251; half of that, 0.126, is the mean power of the
    // sine.
    EXPECT_NEAR (a->meanSquare[100], 0.5 * dbToGain (-12.0), 0.02);   // sine power, not weighted
}

TEST (AnalyseFile, ArraysFollowTheirPlainDefinitionBitForBit)
{
    // Within one chunk (no pre-roll) the arrays are: per block, the K-weighted squares of
    // channel 0 in sample order, then channel 1's, then channel 2's, over the block's
    // length; per bin, the highest true peak and the plain mean square. Three channels
    // cover both the paired and the single path of the K-weighting.
    TempFolder temp;
    const auto file = temp / "three.wav";
    const double rate = 48000.0;
    const int64_t frames = 48000 * 5 + 777;
    ASSERT_TRUE (writeSignalFile (file, rate, 3, 32, frames, musicLike (rate)));

    juce::String error;
    const auto a = analyse (file, error);
    ASSERT_NE (a, nullptr) << error;

    const auto samples = test::readWholeFile (file);
    ASSERT_EQ (samples.getNumSamples(), frames);

    const int64_t blockSize = 4800;
    // 240777 frames make 51 blocks, the last holding 777 samples, and 7525 bins, the last holding
    // 9.
    std::vector<double> blockSums ((size_t) ((frames + blockSize - 1) / blockSize), 0.0);
    std::vector<double> binSquares ((size_t) ((frames + 31) / 32), 0.0);
    std::vector<float> binPeaks (binSquares.size(), 0.0f);
    // The 32 zeros on each side give truePeakOfSample neighbours to read around the first and last
    // samples, and stand for silence outside the file.
    std::vector<float> padded ((size_t) frames + 64, 0.0f);
    const auto& table = getTruePeakTable();

    // The channel loop has to stay outside the sample loop. Floating-point addition depends on its
    // order, so summing frame by frame could change the last bits and fail the comparison.
    for (int ch = 0; ch < 3; ++ch)
    {
        // Declared inside the loop so that no filter state carries over from one channel to the
        // next.
        Biquad shelf, highPass;
        makeKWeighting (rate, shelf, highPass);
        const float* x = samples.getReadPointer (ch);
        std::copy (x, x + frames, padded.begin() + 32);

        for (int64_t k = 0; k < frames; ++k)
        {
            // Shelf first, then high-pass. Swapped, the filters would be equal on paper but round
            // differently.
            const double y = highPass.tick (shelf.tick ((double) x[k]));
            blockSums[(size_t) (k / blockSize)] += y * y;
            binSquares[(size_t) (k / 32)] += (double) x[k] * (double) x[k];
            auto& peak = binPeaks[(size_t) (k / 32)];
            peak = std::max (peak, truePeakOfSample (padded.data() + 32 + k, table));
        }
    }

    std::vector<float> blockPower, meanSquare;
    // The sums stay in double and are rounded to float once, here. The block power adds up the
    // channels without dividing by their number, whereas the mean square below is divided by the 3
    // channels too: the last bin by 9 * 3 = 27.
    for (size_t l = 0; l < blockSums.size(); ++l)
        blockPower.push_back ((float) (blockSums[l] / (double) std::min (frames - (int64_t) l * blockSize, blockSize)));
    for (size_t j = 0; j < binSquares.size(); ++j)
        meanSquare.push_back ((float) (binSquares[j] / (double) (std::min (frames - (int64_t) j * 32, (int64_t) 32) * 3)));

    EXPECT_TRUE (sameBits (a->blockPower, blockPower));
    EXPECT_TRUE (sameBits (a->truePeak, binPeaks));
    EXPECT_TRUE (sameBits (a->meanSquare, meanSquare));
}

TEST (AnalyseFile, WorkerCount)
{
    struct Case { int64_t chunks; unsigned hardware; int workers; };
    // The smallest of the chunk count, one less than the hardware threads, and 16, but at least 1.
    // A hardware count of 0, which the standard library reports when it doesn't know, must not
    // wrap around when 1 is subtracted. The 2^40 chunks would turn into 0 if they were narrowed to
    // 32 bits before the comparison.
    const Case cases[] = { { 5, 64, 5 }, { 100, 64, 16 }, { 100, 17, 16 }, { 100, 8, 7 },
                           { 100, 2, 1 }, { 100, 1, 1 }, { 100, 0, 1 }, { 1, 64, 1 },
                           { 3, 4, 3 }, { (int64_t) 1 << 40, 32, 16 } };

    for (const auto& c : cases)
        EXPECT_EQ (analysisWorkerCount (c.chunks, c.hardware), c.workers) << c.chunks << " chunks, " << c.hardware << " threads";
}

TEST (AnalyseFile, SameArraysForAnyNumberOfWorkers)
{
    // Eighteen chunks of 25.6 s, at a low rate to keep the file small.
    TempFolder temp;
    const auto file = temp / "long.wav";
    const double rate = 4000.0;
    // A chunk is 102400 samples at this rate, and 17.5 of them are 1792000 frames, so the
    // eighteenth chunk is half full.
    const int64_t frames = (int64_t) (17.5 * 25.6 * rate);
    ASSERT_TRUE (writeSignalFile (file, rate, 2, 16, frames, musicLike (rate)));

    juce::String error;
    // A hardware count of 1 gives a single worker, whose arrays are the reference for the runs
    // below.
    const auto one = analyseFileWith (file, error, {}, wholeSet, 1);
    ASSERT_NE (one, nullptr) << error;

    struct Case { unsigned hardware; int startable; };
    // By the rule in WorkerCount, 64 threads give 16 workers and 5 give 4. In the last two cases
    // only 1 or 3 threads can be started, and those must take over the chunks of the rest.
    const Case cases[] = { { 64, -1 }, { 5, -1 }, { 64, 1 }, { 64, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hardware << " threads, " << c.startable << " startable");
        const auto many = analyseFileWith (file, error, {}, wholeSet, c.hardware, c.startable);
        ASSERT_NE (many, nullptr) << error;
        EXPECT_TRUE (sameBits (one->blockPower, many->blockPower));
        EXPECT_TRUE (sameBits (one->truePeak, many->truePeak));
        EXPECT_TRUE (sameBits (one->meanSquare, many->meanSquare));
    }

    // A cut measures its own samples only: the same tone measured from a later start
    // sees zeros before it, not the file's earlier samples.
    const auto cut = analyseFileWith (file, error, {}, { 3 * 102400, 102400 * 2 }, 64);
    ASSERT_NE (cut, nullptr) << error;
    // 102400 samples at 400 per block are 256 blocks for each of the two chunks.
    EXPECT_EQ (cut->blockPower.size(), 256u * 2u);
    // A chunk holds 102400 / 32 = 3200 bins, so the cut begins at bin 3 * 3200 of the full run.
    // The first 100 bins are left out because the samples before the cut count as zeros there, and
    // the 3000 compared end before the first chunk does.
    EXPECT_EQ (std::memcmp (cut->truePeak.data() + 100, one->truePeak.data() + 3 * 3200 + 100, 3000 * sizeof (float)), 0);
}

TEST (AnalyseFile, NoThreadAtAllIsAMessageNotACrash)
{
    TempFolder temp;
    const auto file = temp / "threads.wav";
    ASSERT_TRUE (writeSignalFile (file, 8000.0, 1, 16, 8000 * 2, noise (0.2)));

    juce::String error;
    // The last argument allows no thread to start at all, so there is no worker to fall back on.
    EXPECT_EQ (analyseFileWith (file, error, {}, wholeSet, 8, 0), nullptr);
    EXPECT_EQ (error, translate ("Trevanta ran out of memory or threads while measuring this file. Close other programs and try again."));
}

TEST (AnalyseFile, ThreadRefusedForWantOfMemoryCountsOnlyTheWorkersThatStarted)
{
    TempFolder temp;
    const auto file = temp / "threads.wav";
    // Six chunks, so that with 8 hardware threads more than one worker is wanted and a second
    // start is really attempted.
    ASSERT_TRUE (writeSignalFile (file, 4000.0, 2, 16, (int64_t) (4000 * 25.6 * 6), noise (0.2)));

    juce::String error;
    const auto reference = analyseFileWith (file, error, {}, wholeSet, 1);
    ASSERT_NE (reference, nullptr) << error;

    // The second thread fails to start with bad_alloc: the first measures everything.
    AnalysisPlatform platform;
    platform.hardwareThreads = 8;
    platform.startableThreads = 1;
    platform.refusalIsOutOfMemory = true;
    const auto measured = analyseFileWith (file, error, {}, wholeSet, platform);
    ASSERT_NE (measured, nullptr) << error;
    EXPECT_TRUE (sameBits (reference->truePeak, measured->truePeak));

    // ...and when the workers that did start get no buffers, the job ends with the memory
    // message instead of waiting for a worker that never ran. The progress callback gives
    // up after ten seconds so that a wait shows as a failure, not as a hang.
    platform.refuseWorkerBuffers = true;
    const auto started = std::chrono::steady_clock::now();
    // Returning false cancels the job, which sets the error to "Cancelled." and so fails the check
    // for the memory message.
    const auto giveUp = [&] (double) { return std::chrono::steady_clock::now() - started < std::chrono::seconds (10); };
    // Cleared so that the message checked next can only come from this call.
    error = {};
    EXPECT_EQ (analyseFileWith (file, error, giveUp, wholeSet, platform), nullptr);
    EXPECT_EQ (error, translate ("Trevanta ran out of memory or threads while measuring this file. Close other programs and try again."));
}

TEST (AnalyseFile, SetTooLongForTheMemoryIsAMessageNotACrash)
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process on a refused allocation of this size";
   #else
    // The arrays for 2^40 samples need over 300 GB; that only fails cleanly where the
    // system refuses allocations it cannot back.
    const auto overcommit = juce::File ("/proc/sys/vm/overcommit_memory").loadFileAsString().trim();
    // Under Linux overcommit mode 1 the kernel grants such requests without checking, and a
    // machine with very much memory might really back them. In both situations the allocation
    // would succeed and the test would go on to measure 2^40 samples.
    if ((overcommit != "0" && overcommit != "2") || juce::SystemStats::getMemorySizeInMegabytes() > 128 * 1024)
        GTEST_SKIP() << "this system would hand out the memory";

    // An 8-bit mono WAV at 1 kHz whose size field was never written, as long as the reader
    // allows, stored sparse.
    TempFolder temp;
    const auto file = temp / "endless.wav";
    {
        // The stream lives in a block of its own so that it is flushed and closed before the file
        // is resized.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write ("RIFF", 4);
        out.writeInt (-1);
        out.write ("WAVEfmt ", 8);
        // The format chunk: 16 bytes, then PCM, one channel, 1000 frames a second, 1000 bytes a
        // second, 1 byte a frame and 8 bits a sample. With one byte to a frame, the file size is
        // also nearly the sample count.
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (1000);
        out.writeInt (1000);
        out.writeShort (1);
        out.writeShort (8);
        out.write ("data", 4);
        out.writeInt (-1);
    }

    std::error_code failed;
    // Growing a file this way leaves a hole instead of written data where the file system supports
    // it. The overload with an error code reports a refusal instead of throwing, and the test is
    // then skipped.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) 1 << 40, failed);
    if (failed)
        GTEST_SKIP() << "no sparse file of 1 TiB here: " << failed.message();

    juce::String error;
    EXPECT_EQ (analyse (file, error), nullptr);
    EXPECT_EQ (error, translate ("Trevanta ran out of memory or threads while measuring this file. Close other programs and try again."));
   #endif
}

TEST (AnalyseFile, NonFiniteAndAbsurdFloatSamplesAreMeasuredAsSanitised)
{
    TempFolder temp;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    auto withSpecials = [&] (float a, float b, float c)
    {
        // Captures by value, since a, b and c are gone by the time the generator runs.
        return [=] (int64_t first, juce::AudioBuffer<float>& block)
        {
            // The noise goes in first and the special samples replace single values in it. As the
            // noise repeats exactly, the two files differ in those three samples and nowhere else.
            noise (0.25) (first, block);

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const int64_t k = first + i;
                if (k == 10000) block.setSample (0, i, a);
                if (k == 30000) block.setSample (1, i, b);
                if (k == 50001) block.setSample (0, i, c);
            }
        };
    };

    const auto raw = temp / "raw.wav", clean = temp / "clean.wav";
    ASSERT_TRUE (writeSignalFile (raw, 44100.0, 2, 32, 44100 * 2, withSpecials (nan, inf, 1e6f)));
    // Holds what the bad samples are expected to become: NaN and infinity count as 0, and 1e6 is
    // limited to 10000.
    ASSERT_TRUE (writeSignalFile (clean, 44100.0, 2, 32, 44100 * 2, withSpecials (0.0f, 0.0f, 10000.0f)));

    juce::String error;
    const auto a = analyse (raw, error), b = analyse (clean, error);
    ASSERT_NE (a, nullptr) << error;
    ASSERT_NE (b, nullptr) << error;

    EXPECT_TRUE (a->usesFloatingPointData);
    EXPECT_TRUE (sameBits (a->blockPower, b->blockPower));
    EXPECT_TRUE (sameBits (a->truePeak, b->truePeak));
    EXPECT_TRUE (sameBits (a->meanSquare, b->meanSquare));
    // Shows that the limited sample really was measured; equal arrays alone wouldn't tell if both
    // files had lost it.
    EXPECT_GE (highest (a->truePeak), 10000.0f);
    EXPECT_TRUE (std::isfinite (a->integratedLoudness()));
}

TEST (AnalyseFile, VeryLowSampleRatesStayFinite)
{
    TempFolder temp;

    // At the three lower rates half the sample rate is 500, 1000 or 1500 Hz, below the roughly 1.7
    // kHz where the K-weighting shelf sits. Filter coefficients computed there without care can
    // make the output grow without bound.
    for (double rate : { 1000.0, 2000.0, 3000.0, 4000.0 })
    {
        SCOPED_TRACE (rate);
        const auto file = temp / "low.wav";
        ASSERT_TRUE (writeSignalFile (file, rate, 1, 16, (int64_t) rate * 30, musicLike (rate)));

        juce::String error;
        const auto a = analyse (file, error);
        ASSERT_NE (a, nullptr) << error;
        EXPECT_EQ (a->blockSize, (int) rate / 10);

        for (float p : a->blockPower)
            ASSERT_TRUE (std::isfinite (p));

        const float loudness = a->integratedLoudness();
        // A NaN would fail this comparison and the next, so the pair also covers a loudness that
        // isn't a number.
        EXPECT_GT (loudness, -40.0f);
        EXPECT_LT (loudness, 0.0f);
    }
}

TEST (AnalyseFile, UnreadableFilesAndMp3RatesGiveTheirMessages)
{
    TempFolder temp;
    const auto cantRead = translate ("Trevanta can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");

    const auto junk = temp / "junk.wav";
    junk.replaceWithText ("this is not audio");

    juce::String error;
    EXPECT_EQ (analyse (junk, error), nullptr);
    EXPECT_EQ (error, cantRead);

    error = {};
    EXPECT_EQ (analyse (temp / "missing.flac", error), nullptr);
    EXPECT_EQ (error, cantRead);

    // MPEG-2 Layer III: 576 samples per frame.
    struct Case { int rate; const char* shown; };
    // The rate is shown in kHz without trailing zeros: 22.05, but 24 rather than 24.00.
    const Case cases[] = { { 22050, "22.05" }, { 24000, "24" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto source = temp / "tone.wav";
        const auto mp3 = temp / "tone.mp3";
        ASSERT_TRUE (writeSignalFile (source, (double) c.rate, 2, 16, c.rate * 3, steppedSine ((double) c.rate, { { 10.0, -12.0 } })));

        // Needs the lame program on the machine. It keeps the source's rate at 64 kbit/s, so the
        // MP3 comes out at the rate under test.
        ASSERT_TRUE (testsupport::runTool ({ "lame", "--quiet", "-b", "64", source.getFullPathName(), mp3.getFullPathName() }));

        error = {};
        EXPECT_EQ (analyse (mp3, error), nullptr);
        EXPECT_EQ (error, translateWithArg ("Trevanta reads MP3s at 32, 44.1 or 48 kHz; this one is %1 kHz. "
                                            "Export the set as a WAV, or as an MP3 at 44.1 kHz.", c.shown));
        EXPECT_TRUE (error.contains (juce::String (c.shown) + " kHz"));
    }
}

TEST (AnalyseFile, ProgressRisesInWholeChunksAndCancelStops)
{
    TempFolder temp;
    const auto file = temp / "progress.wav";
    const double rate = 4000.0;
    ASSERT_TRUE (writeSignalFile (file, rate, 1, 16, (int64_t) (80.0 * rate), noise (0.2)));   // 4 chunks

    std::vector<double> seen;
    juce::String error;
    const auto a = analyseFileWith (file, error, [&] (double f) { seen.push_back (f); return true; }, wholeSet, 2);
    ASSERT_NE (a, nullptr) << error;

    ASSERT_GE (seen.size(), 2u);
    EXPECT_EQ (seen.back(), 1.0);

    for (size_t i = 0; i < seen.size(); ++i)
    {
        // Steps of a quarter are exact in binary, so a fraction made of whole chunks passes this
        // exact comparison and something like 0.3 fails.
        EXPECT_EQ (seen[i] * 4.0, std::round (seen[i] * 4.0)) << seen[i];
        if (i > 0)
            EXPECT_GE (seen[i], seen[i - 1]);
    }

    int calls = 0;
    error = {};
    EXPECT_EQ (analyseFile (file, error, [&] (double) { ++calls; return false; }, wholeSet), nullptr);
    EXPECT_EQ (error, "Cancelled.");
    // The first false has to end the job without the callback being asked again.
    EXPECT_EQ (calls, 1);

    // The cancel marker is never translated.
    const UiLanguage previous = setUiLanguage (UiLanguage::Spanish);
    error = {};
    EXPECT_EQ (analyseFile (file, error, [] (double) { return false; }, wholeSet), nullptr);
    // The language is global to the process, so it is put back before the checks and before other
    // tests run.
    setUiLanguage (previous);
    EXPECT_EQ (error, "Cancelled.");
}

namespace
{
    /** Collects the framework's assertion messages (logged in release builds too) while it
        exists. */
    class AssertionLog final : public juce::Logger
    {
    public:
        // The framework keeps a plain pointer and doesn't own the logger, so the destructor must
        // unregister it before the object goes away.
        AssertionLog()              { juce::Logger::setCurrentLogger (this); }
        ~AssertionLog() override    { juce::Logger::setCurrentLogger (nullptr); }

        void logMessage (const juce::String& message) override
        {
            // Messages can arrive from the analysis threads while the test thread reads the list.
            const juce::ScopedLock lock (guard);

            if (message.startsWith ("JUCE Assertion failure"))
                messages.add (message);
        }

        juce::StringArray taken()
        {
            const juce::ScopedLock lock (guard);
            // Returns a copy made under the lock; the list itself isn't emptied.
            return messages;
        }

    private:
        juce::CriticalSection guard;
        juce::StringArray messages;
    };
}

TEST (AnalyseFile, BadInputGivesTheUnreadableMessageWithoutAssertions)
{
    TempFolder temp;
    const auto cantRead = translate ("Trevanta can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");

    std::vector<juce::File> files;
    // Folders with audio file names: they exist, but can't be opened as a stream.
    files.push_back (temp / "x.wav");
    ASSERT_TRUE (files.back().createDirectory());
    files.push_back (temp / "y.aiff");
    ASSERT_TRUE (files.back().createDirectory());
    files.push_back (temp / "z.mp3");
    ASSERT_TRUE (files.back().createDirectory());

    // A fixed seed, so a file that causes trouble is the same on the next run.
    juce::Random random (20261226);

    for (const auto* extension : { "mp3", "wav", "flac", "aiff" })
        for (int i = 0; i < 4; ++i)
        {
            // Sizes of 100000, 250000, 400000 and 550000 bytes, giving a decoder that searches for
            // a frame header plenty of chance matches.
            juce::MemoryBlock bytes ((size_t) (100000 + 150000 * i));

            for (size_t k = 0; k < bytes.getSize(); ++k)
                bytes[k] = (char) random.nextInt (256);

            files.push_back (temp / (juce::String ("random") + juce::String (i) + "." + extension));
            ASSERT_TRUE (files.back().replaceWithData (bytes.getData(), bytes.getSize()));
        }

    // Created after the files are written, so that messages from the preparation don't count.
    AssertionLog log;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::String error;
        EXPECT_EQ (analyse (file, error), nullptr);
        EXPECT_EQ (error, cantRead);
    }

    // Joined into one text so that a failure prints the assertion messages themselves.
    EXPECT_EQ (log.taken().joinIntoString ("\n"), "");
}
