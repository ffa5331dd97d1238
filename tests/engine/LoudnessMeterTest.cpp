/*
 * Checks a running loudness meter against libebur128 and against levels that can be worked out by
 * hand. Signals are first built whole, one vector per channel, from a list of pieces, and are then
 * fed to the meter by offset in counts of any size. prepare must come before feeding, since it
 * sets the block length from the sample rate. The two readings are atomics that move only when a
 * 100 ms block completes, so the tests stop feeding at block ends, or one sample short of them, to
 * read. Some tests also look straight at the filter state and the block counters.
 */
#include "engine/playback/LoudnessMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace trevanta;

namespace
{
    using Channels = std::vector<std::vector<float>>;

    struct EbuDeleter
    {
        // ebur128_destroy takes a pointer to the pointer and sets it to null. Here that is the
        // by-value parameter, so the unique_ptr's own copy is not touched.
        void operator() (ebur128_state* st) const { ebur128_destroy (&st); }
    };

    using EbuState = std::unique_ptr<ebur128_state, EbuDeleter>;

    // One generated piece of a test signal: numSamples samples of every channel from a
    // function of (channel, sample index within the piece).
    struct Piece
    {
        double seconds;
        std::function<float (int channel, int64_t index)> sample;
    };

    // Joins the pieces end to end. The index passed to a piece restarts at 0 each time, so a sine
    // begins at phase zero wherever it stands in the signal. Channel 0 is filled for the whole
    // piece before channel 1, which matters for pieces that carry state, such as noise.
    Channels makeSignal (int numChannels, double rate, const std::vector<Piece>& pieces)
    {
        Channels out ((size_t) numChannels);

        for (const auto& piece : pieces)
        {
            // Rounded rather than cut off, so that a product a hair below a whole number does not
            // lose a sample. Tests that compute offsets into the signal round the same way.
            const auto n = (int64_t) std::llround (piece.seconds * rate);

            for (int c = 0; c < numChannels; ++c)
                for (int64_t i = 0; i < n; ++i)
                    out[(size_t) c].push_back (piece.sample (c, i));
        }

        return out;
    }

    // The level is the peak, not the RMS: -20 dB gives an amplitude of 0.1. The channel is
    // ignored, so every channel carries the same samples.
    Piece sine (double seconds, double frequency, double peakDb, double rate)
    {
        const double amplitude = std::pow (10.0, peakDb / 20.0);

        return { seconds, [=] (int, int64_t i)
                 {
                     return (float) (amplitude * std::sin (2.0 * M_PI * frequency * (double) i / rate));
                 } };
    }

    // The generator sits behind a shared pointer because the lambda's call operator is const and
    // std::function copies the lambda: all copies advance one sequence. As makeSignal finishes one
    // channel before the next, the channels get different stretches of it and are not correlated.
    // The fixed seed makes each run repeat the same signal.
    Piece noise (double seconds, double peakDb, unsigned seed)
    {
        const double amplitude = std::pow (10.0, peakDb / 20.0);
        auto engine = std::make_shared<std::mt19937> (seed);

        return { seconds, [=] (int, int64_t)
                 {
                     std::uniform_real_distribution<double> d (-1.0, 1.0);
                     return (float) (amplitude * d (*engine));
                 } };
    }

    Piece silence (double seconds)
    {
        return { seconds, [] (int, int64_t) { return 0.0f; } };
    }

    // Feeds the meter the samples [start, start + count) of the first numChannels channels.
    void feed (LoudnessMeter& meter, const Channels& signal, int numChannels, int64_t start, int count)
    {
        // Room for eight channels, so numChannels must not exceed that. The caller also keeps
        // start + count within the signal; nothing here checks it.
        const float* ptrs[8] {};

        for (int c = 0; c < numChannels; ++c)
            ptrs[c] = signal[(size_t) c].data() + start;

        meter.process (ptrs, numChannels, count);
    }

    // Feeds the signal in device-sized pieces that do not line up with the 100 ms blocks and,
    // at every block boundary, compares both readings with libebur128 fed the same samples
    // of the first min(channels, 2) channels.
    void expectMatchesReference (const Channels& signal, double rate, int deviceBlock)
    {
        const int numChannels = (int) signal.size();
        // The reference is opened with the measured channels only. For one channel libebur128
        // counts its energy once, which is what the meter is expected to do with mono.
        const int measured = std::min (numChannels, 2);

        LoudnessMeter meter;
        meter.prepare (rate);
        // Read after prepare, which replaces the default length by the one for this rate.
        const int block = meter.blockSize;

        // EBUR128_MODE_S includes the momentary mode, so one state answers both queries below. The
        // rate is cast to an integer, so it has to be a whole number of hertz.
        EbuState ref (ebur128_init ((unsigned) measured, (unsigned long) rate, EBUR128_MODE_S));
        ASSERT_NE (ref, nullptr);

        const auto total = (int64_t) signal[0].size();
        std::vector<float> interleaved;
        int compared = 0;

        // A last partial block is left out, because it would not change the meter's readings.
        for (int64_t blockStart = 0; blockStart + block <= total; blockStart += block)
        {
            // Our meter: device blocks of deviceBlock samples, split where the 100 ms block
            // ends so that the reading can be taken there.
            for (int64_t pos = blockStart; pos < blockStart + block;)
            {
                // The device grid runs on across block ends. With 512-sample device blocks and
                // 4410-sample meter blocks, position 4096 gives a next device edge of 4608, so 314
                // samples go in up to 4410 and the remaining 198 follow in the next round.
                // nextDevice is greater than pos, so count is at least 1 and the loop ends.
                const int64_t nextDevice = (pos / deviceBlock + 1) * deviceBlock;
                const int count = (int) (std::min (nextDevice, blockStart + block) - pos);
                feed (meter, signal, numChannels, pos, count);
                pos += count;
            }

            interleaved.resize ((size_t) (block * measured));

            // libebur128 takes frames with the channels interleaved, while the signal holds one
            // vector per channel.
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < measured; ++c)
                    interleaved[(size_t) (i * measured + c)] = signal[(size_t) c][(size_t) (blockStart + i)];

            ASSERT_EQ (ebur128_add_frames_float (ref.get(), interleaved.data(), (size_t) block), EBUR128_SUCCESS);

            double refMomentary = 0.0, refShortTerm = 0.0;
            ASSERT_EQ (ebur128_loudness_momentary (ref.get(), &refMomentary), EBUR128_SUCCESS);
            ASSERT_EQ (ebur128_loudness_shortterm (ref.get(), &refShortTerm), EBUR128_SUCCESS);

            const double t = (double) (blockStart + block) / rate;

            for (auto [ours, theirs, name] : { std::tuple { meter.momentaryLufs.load(), refMomentary, "momentary" },
                                               std::tuple { meter.shortTermLufs.load(), refShortTerm, "short-term" } })
            {
                // On digital silence the reference returns minus infinity and the meter -120, so a
                // difference would mean nothing there. At or below -70 it is enough that the meter
                // is also very low.
                if (theirs > -70.0)
                {
                    EXPECT_NEAR (ours, theirs, 0.05) << name << " at " << t << " s";
                    ++compared;
                }
                else
                {
                    EXPECT_LE (ours, -69.0f) << name << " at " << t << " s";
                }
            }
        }

        // Fails if no reading went through the close comparison, for example because the signal
        // was too quiet or shorter than one block.
        EXPECT_GT (compared, 0);
    }

    // Returning by value gives a snapshot that stays as it was while the meter's own filter moves
    // on.
    LoudnessMeter::StereoBiquad copyOf (const LoudnessMeter::StereoBiquad& b) { return b; }
}

// The tenth is rounded to the nearest sample and is at least 1: 15 Hz gives 1.5 and so 2, while 4
// Hz gives 0.4 and still 1. A block of 0 samples could never complete.
TEST (LoudnessMeter, BlockIsOneTenthOfTheDeviceRate)
{
    struct Case { double rate; int block; };

    for (auto c : { Case { 44100.0, 4410 }, Case { 48000.0, 4800 }, Case { 96000.0, 9600 },
                    Case { 22050.0, 2205 }, Case { 15.0, 2 }, Case { 10.0, 1 }, Case { 4.0, 1 } })
    {
        LoudnessMeter meter;
        // The length a meter has before its first prepare.
        EXPECT_EQ (meter.blockSize, 4800);
        meter.prepare (c.rate);
        EXPECT_EQ (meter.blockSize, c.block) << c.rate;
    }
}

// One sample short of a block must leave both readings at their start value; the single missing
// sample must then complete the block and set the counter back to 0.
TEST (LoudnessMeter, ReadingsChangeExactlyWhenABlockCompletes)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto signal = makeSignal (2, rate, { sine (1.0, 1000.0, -20.0, rate) });
        LoudnessMeter meter;
        meter.prepare (rate);
        const int block = meter.blockSize;

        feed (meter, signal, 2, 0, block - 1);
        EXPECT_EQ (meter.momentaryLufs.load(), -120.0f) << rate;
        EXPECT_EQ (meter.shortTermLufs.load(), -120.0f) << rate;
        EXPECT_EQ (meter.samplesInBlock, block - 1);

        feed (meter, signal, 2, block - 1, 1);
        // One block fills a quarter of the momentary window, so the -20 LUFS sine reads about -26
        // here. The limit of -40 only has to tell that from -120.
        EXPECT_GT (meter.momentaryLufs.load(), -40.0f) << rate;
        EXPECT_EQ (meter.samplesInBlock, 0);
    }
}

TEST (LoudnessMeter, SteadySineMatchesItsKnownLoudnessAndFillsTheWindowsBlockByBlock)
{
    // A 1 kHz stereo sine whose channels peak at -23 dBFS measures -23.0 LUFS.
    const double rate = 48000.0;
    // Each channel's power is half its peak squared, so the two add up to the peak squared, which
    // is -23 dB. Near 1 kHz the gain of the K-weighting cancels the -0.691 offset of the loudness
    // formula.
    const auto signal = makeSignal (2, rate, { sine (4.0, 1000.0, -23.0, rate) });
    LoudnessMeter meter;
    meter.prepare (rate);
    const int block = meter.blockSize;

    std::vector<float> momentary, shortTerm;

    // 30 blocks fill the short-term window, and the five after that show that the reading then
    // stays put.
    for (int b = 0; b < 35; ++b)
    {
        feed (meter, signal, 2, (int64_t) b * block, block);
        momentary.push_back (meter.momentaryLufs.load());
        shortTerm.push_back (meter.shortTermLufs.load());
    }

    // Before the windows are full the missing blocks count as silence.
    EXPECT_NEAR (momentary[0], -23.0 - 10.0 * std::log10 (4.0), 0.05);
    // Two of four blocks hold sound, which is half the energy: -26.01.
    EXPECT_NEAR (momentary[1], -23.0 - 10.0 * std::log10 (2.0), 0.05);
    // One block of thirty lies 14.77 dB down, at -37.77.
    EXPECT_NEAR (shortTerm[0], -23.0 - 10.0 * std::log10 (30.0), 0.05);
    EXPECT_NEAR (shortTerm[14], -23.0 - 10.0 * std::log10 (2.0), 0.05);

    for (int b = 3; b < 35; ++b)
        EXPECT_NEAR (momentary[(size_t) b], -23.0, 0.05) << "block " << b;

    for (int b = 29; b < 35; ++b)
        EXPECT_NEAR (shortTerm[(size_t) b], -23.0, 0.05) << "block " << b;

    // With 29 of 30 blocks filled the reading is still 0.15 dB low, at -23.15. This fails if the
    // window were a block too short.
    EXPECT_LT (shortTerm[28], -23.05f);
}

TEST (LoudnessMeter, SteadyAndSteppedSignalsMatchLibebur128)
{
    struct Case
    {
        const char* name;
        double rate;
        int numChannels;
        int deviceBlock;
        std::vector<Piece> pieces;
    };

    // Device sizes of both kinds: 480 and 300 divide the 4800-sample block and 441 divides 4410,
    // while 512, 1024 and 256 leave block ends inside a device block. The pieces of 0.35, 1.25 and
    // 0.7 s put level changes in the middle of a block. The final 3.5 s of silence outlasts the
    // short-term window.
    const std::vector<Case> cases {
        { "steady sine 44.1 kHz", 44100.0, 2, 512, { sine (5.0, 1000.0, -18.0, 44100.0) } },
        { "steady noise 48 kHz", 48000.0, 2, 480, { noise (5.0, -20.0, 1) } },
        { "low sine 44.1 kHz", 44100.0, 2, 441, { sine (4.0, 60.0, -10.0, 44100.0) } },
        { "steps 44.1 kHz", 44100.0, 2, 1024,
          { noise (1.5, -30.0, 2), sine (2.0, 3000.0, -12.0, 44100.0), silence (1.0), noise (0.7, -6.0, 3), silence (3.5) } },
        { "steps 48 kHz", 48000.0, 2, 256,
          { silence (0.35), sine (1.25, 440.0, -9.0, 48000.0), noise (3.3, -40.0, 4), sine (0.5, 8000.0, -3.0, 48000.0) } },
        { "mono steps 48 kHz", 48000.0, 1, 300,
          { sine (1.0, 1000.0, -20.0, 48000.0), noise (2.0, -10.0, 5), silence (0.5) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectMatchesReference (makeSignal (c.numChannels, c.rate, c.pieces), c.rate, c.deviceBlock);
    }
}

TEST (LoudnessMeter, DifferentChannelsAreSummedLikeTheReference)
{
    const double rate = 44100.0;
    auto signal = makeSignal (2, rate, { sine (4.0, 500.0, -14.0, rate) });
    const auto right = makeSignal (1, rate, { noise (4.0, -25.0, 9) });
    // The sine on the right is replaced by noise of the same length, so the channels have nothing
    // in common. Filter state mixed up between them would show as a difference from the reference.
    signal[1] = right[0];

    expectMatchesReference (signal, rate, 333);
}

TEST (LoudnessMeter, OnlyTheFirstTwoChannelsAreMeasured)
{
    const double rate = 48000.0;
    auto signal = makeSignal (3, rate, { sine (3.5, 1000.0, -20.0, rate) });
    // Full-scale noise, far louder than the sine, so that any leak of the third channel into the
    // sum is plain to see.
    const auto loud = makeSignal (1, rate, { noise (3.5, 0.0, 11) });
    signal[2] = loud[0];

    // The reference only ever sees the first two channels.
    expectMatchesReference (signal, rate, 512);

    LoudnessMeter three, two;
    three.prepare (rate);
    two.prepare (rate);
    // The whole signal goes in with one call, so process has to complete 35 blocks within it. Both
    // meters do the same arithmetic on the same two channels, hence the exact comparison.
    feed (three, signal, 3, 0, (int) signal[0].size());
    feed (two, signal, 2, 0, (int) signal[0].size());
    EXPECT_EQ (three.momentaryLufs.load(), two.momentaryLufs.load());
    EXPECT_EQ (three.shortTermLufs.load(), two.shortTermLufs.load());
}

TEST (LoudnessMeter, OneChannelCountsOnce)
{
    // Half the energy of the same sine on both channels: 3 dB less.
    const double rate = 48000.0;
    const auto signal = makeSignal (2, rate, { sine (3.5, 1000.0, -23.0, rate) });
    LoudnessMeter mono;
    mono.prepare (rate);
    // Only the first channel of the stereo signal is passed on. Its 3.5 s fill both windows, so
    // both readings should be -26.01.
    feed (mono, signal, 1, 0, (int) signal[0].size());
    EXPECT_NEAR (mono.momentaryLufs.load(), -23.0 - 10.0 * std::log10 (2.0), 0.05);
    EXPECT_NEAR (mono.shortTermLufs.load(), -23.0 - 10.0 * std::log10 (2.0), 0.05);
}

// Checked after every device block, so the value has to hold before the first block completes,
// while the windows fill and once they are full.
TEST (LoudnessMeter, SilenceReadsMinus120)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto signal = makeSignal (2, rate, { silence (4.0) });
        LoudnessMeter meter;
        meter.prepare (rate);

        for (int64_t pos = 0; pos + 512 <= (int64_t) signal[0].size(); pos += 512)
        {
            feed (meter, signal, 2, pos, 512);
            ASSERT_EQ (meter.momentaryLufs.load(), -120.0f);
            ASSERT_EQ (meter.shortTermLufs.load(), -120.0f);
        }
    }
}

TEST (LoudnessMeter, ReadingsFallToMinus120SoonAfterTheSoundStops)
{
    // The first silent block still holds the filters' tail; once it has left the window
    // (3.1 s for the short-term reading, 0.5 s for the momentary one) the readings are -120.
    const double rate = 44100.0;
    const auto signal = makeSignal (2, rate, { noise (2.0, -3.0, 7), silence (3.1) });
    LoudnessMeter meter;
    meter.prepare (rate);
    // Sample 88200 is the end of exactly 20 blocks of 4410, so block 20 is the first silent one
    // and no block mixes sound and silence.
    const auto soundEnd = (int64_t) std::llround (2.0 * rate);
    const int block = meter.blockSize;

    // Stops one sample before block 24 completes. The momentary reading still covers blocks 20 to
    // 23, and block 20 holds the tail; the next sample moves the window to blocks 21 to 24.
    feed (meter, signal, 2, 0, (int) soundEnd + 5 * block - 1);
    EXPECT_GT (meter.momentaryLufs.load(), -120.0f);
    feed (meter, signal, 2, soundEnd + 5 * block - 1, 1);
    EXPECT_EQ (meter.momentaryLufs.load(), -120.0f);

    const auto end = (int64_t) signal[0].size();
    // The same step for the short-term window: up to the last sample it covers blocks 20 to 49,
    // and the last sample moves it to 21 to 50.
    feed (meter, signal, 2, soundEnd + 5 * block, (int) (end - 1 - soundEnd - 5 * block));
    EXPECT_GT (meter.shortTermLufs.load(), -120.0f);
    feed (meter, signal, 2, end - 1, 1);
    EXPECT_EQ (meter.momentaryLufs.load(), -120.0f);
    EXPECT_EQ (meter.shortTermLufs.load(), -120.0f);
}

TEST (LoudnessMeter, ZeroSamplesChangeNothing)
{
    const double rate = 44100.0;
    // 0.75 s is 7.5 blocks, so the meter stops with 2205 samples in an open block and with filters
    // in motion. A call that cleared any of this would be noticed.
    const auto signal = makeSignal (2, rate, { noise (0.75, -10.0, 13) });
    LoudnessMeter meter;
    meter.prepare (rate);
    feed (meter, signal, 2, 0, (int) signal[0].size());

    const auto shelf = copyOf (meter.shelf);
    const auto highPass = copyOf (meter.highPass);
    const auto powers = meter.blockPowers;
    const auto energy = meter.blockEnergy;
    const auto inBlock = meter.samplesInBlock;
    const auto momentary = meter.momentaryLufs.load();
    const auto shortTerm = meter.shortTermLufs.load();

    feed (meter, signal, 2, 0, 0);
    // With a count of 0 the channel array may be null, so it must not be read.
    meter.process (nullptr, 2, 0);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (meter.shelf.z1[c], shelf.z1[c]);
        EXPECT_EQ (meter.shelf.z2[c], shelf.z2[c]);
        EXPECT_EQ (meter.highPass.z1[c], highPass.z1[c]);
        EXPECT_EQ (meter.highPass.z2[c], highPass.z2[c]);
    }

    EXPECT_EQ (meter.blockPowers, powers);
    EXPECT_EQ (meter.blockEnergy, energy);
    EXPECT_EQ (meter.samplesInBlock, inBlock);
    EXPECT_EQ (meter.momentaryLufs.load(), momentary);
    EXPECT_EQ (meter.shortTermLufs.load(), shortTerm);
}

TEST (LoudnessMeter, ResetAndPrepareStartAfresh)
{
    const double rate = 48000.0;
    const auto signal = makeSignal (2, rate, { noise (1.0, -6.0, 17), sine (1.0, 1000.0, -20.0, rate) });
    // This is the border between the two pieces: the first half is loud noise, the second a
    // quieter sine. The fresh meter hears the second half only.
    const auto half = (int64_t) signal[0].size() / 2;

    LoudnessMeter fresh;
    fresh.prepare (rate);
    feed (fresh, signal, 2, half, (int) half);

    LoudnessMeter reused;
    // Another rate and 1000 samples leave a block open with the wrong length and coefficients, all
    // of which the next prepare has to replace.
    reused.prepare (44100.0);
    feed (reused, signal, 2, 0, 1000);
    reused.prepare (rate);
    EXPECT_EQ (reused.momentaryLufs.load(), -120.0f);
    feed (reused, signal, 2, 0, (int) half);
    EXPECT_GT (reused.momentaryLufs.load(), -20.0f);

    reused.reset();
    EXPECT_EQ (reused.momentaryLufs.load(), -120.0f);
    EXPECT_EQ (reused.shortTermLufs.load(), -120.0f);
    EXPECT_EQ (reused.shelf.b0, fresh.shelf.b0);   // coefficients stay
    feed (reused, signal, 2, half, (int) half);

    // Exact equality, since any filter state or partial block left from the noise would change the
    // sum. The short-term reading also shows old blocks: the sine adds only 10, so 10 blocks of
    // noise would still lie in the window of 30 if reset kept them.
    EXPECT_EQ (reused.momentaryLufs.load(), fresh.momentaryLufs.load());
    EXPECT_EQ (reused.shortTermLufs.load(), fresh.shortTermLufs.load());
}
