/*
 * Writes small WAV files, loads them into a player and pulls audio blocks by hand, so the test
 * thread stands in for the device thread in nearly every test. With a constant input, output
 * divided by input is the gain the current plan applied, which lets crossfades be checked sample
 * by sample. Plans go in through setPlan, are picked up by the next pulled block, and are freed by
 * timerCallback once neither side points at them and they are old enough. Tests about time swap
 * the player's millisecond counter for a settable one. The last test runs a real second thread to
 * see how stop waits for a block.
 */
#include "engine/playback/Player.h"

#include "engine/plan/Plan.h"
#include "support/Deadline.h"
#include "support/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace trevanta;
using namespace trevanta::test;
using testsupport::TempFolder;
using testsupport::writeFloatWav;

namespace
{
    // A power of two, so multiplying and dividing by it is exact in float and the recovered gains
    // can be compared with ASSERT_FLOAT_EQ.
    constexpr float dc = 0.25f;

    // Shared by all tests and not reset by the fixture, so a test that installs fakeClock must set
    // this before it pulls its first block.
    juce::uint32 fakeNowMs = 0;
    juce::uint32 fakeClock() { return fakeNowMs; }

    class PlayerTest : public ::testing::Test
    {
    protected:
        // A message manager for the timer and the transport's change messages; no loop runs,
        // so the tests call the sweep themselves.
        juce::ScopedJuceInitialiser_GUI juceInit;
        // Member order matters: members are destroyed in reverse, so the player goes first, while
        // the folder its reader may have open and the JUCE message manager still exist.
        TempFolder temp;
        Player player { false };

        // A file of a constant value in every channel, loaded into the player prepared at
        // deviceRate. The transport prefills a quarter of a second at once.
        [[nodiscard]] bool loadConstant (double fileRate, double deviceRate, double seconds = 1.0, int channels = 2,
                                         int blockSize = 512)
        {
            return loadFile (fileRate, deviceRate, seconds, channels, [] (int, juce::int64) { return dc; }, blockSize);
        }

        // Writes f to a new numbered file, prepares the player, then loads the whole file as one
        // part. The number keeps a second load in the same test from overwriting a file the player
        // may still be reading. If writing fails, it returns false before touching the player.
        [[nodiscard]] bool loadFile (double fileRate, double deviceRate, double seconds, int channels,
                                     const SampleFunction& f, int blockSize = 512)
        {
            const auto file = temp / ("set-" + juce::String (++files) + ".wav");
            // Rounding rather than truncating keeps a product that falls just under a whole number
            // from losing a frame: 0.2 s at 44100 gives 8820.
            const auto n = (juce::int64) std::llround (seconds * fileRate);

            if (! writeFloatWav (file, (int) fileRate, channels, n, f))
                return false;

            // Prepare comes before load so that the part is set up for this device rate and block
            // size.
            player.prepareToPlay (blockSize, deviceRate);
            return player.load (wholeFileAnalysis (file, fileRate, channels, n));
        }

        // The gain each sample of channel 0 carried, for a constant input.
        static std::vector<float> gains (const juce::AudioBuffer<float>& out, int channel = 0)
        {
            std::vector<float> g ((size_t) out.getNumSamples());

            for (int i = 0; i < out.getNumSamples(); ++i)
                g[(size_t) i] = out.getSample (channel, i) / dc;

            return g;
        }

        int files = 0;
    };
}

TEST (PlayerLinearToDb, ConvertsWithAFloorOfMinus120)
{
    struct Case { float linear; float db; };

    // The rule is 20 * log10 (linear), never below -120: 0.5 gives -6.02 and 1e-6 lands exactly on
    // the floor, while 1e-7 would give -140 and is held at -120. Zero, negative values and NaN
    // have no usable logarithm and take the floor too.
    for (auto c : { Case { 1.0f, 0.0f }, Case { 0.5f, -6.0206f }, Case { 10.0f, 20.0f }, Case { 1e-6f, -120.0f },
                    Case { 1e-7f, -120.0f }, Case { 0.0f, -120.0f }, Case { -0.5f, -120.0f },
                    Case { std::nanf (""), -120.0f } })
        EXPECT_NEAR (linearToDb (c.linear), c.db, 1e-4) << c.linear;
}

TEST_F (PlayerTest, NewPlanCrossfadesLinearlyOverTenMilliseconds)
{
    // Ten milliseconds is 441 samples at 44.1 kHz and 480 at 48 kHz, so a length fixed in samples
    // would fail one of the two rows.
    struct Case { double rate; int samples; };

    for (auto c : { Case { 44100.0, 441 }, Case { 48000.0, 480 } })
    {
        SCOPED_TRACE (c.rate);
        ASSERT_TRUE (loadConstant (c.rate, c.rate));
        const auto p1 = flatPlan (0.5f);
        const auto p2 = flatPlan (2.0f);
        // No block has run since the load, so this plan applies at once and the pull below reads a
        // flat 0.5 from its first sample. That also holds in the second round, where the same
        // player has been loaded again.
        player.setPlan (p1);
        player.play();

        for (float g : gains (pullBlocks (player, 1024, 256)))
            ASSERT_FLOAT_EQ (g, 0.5f);

        player.setPlan (p2);
        const auto g = gains (pullBlocks (player, 2048, 256));

        // The weight of the new plan is k / samples, starting at 0: at 44.1 kHz, sample 220 has
        // 0.5 + 1.5 * 220 / 441 = 1.248. Blocks are 256 long, so the ramp crosses a block border
        // and its progress has to carry over.
        for (int k = 0; k < c.samples; ++k)
            ASSERT_NEAR (g[(size_t) k], 0.5f + 1.5f * (float) k / (float) c.samples, 2e-4) << k;

        for (int k = c.samples + 1; k < 2048; ++k)
            ASSERT_FLOAT_EQ (g[(size_t) k], 2.0f) << k;

        // When the ramp is over, the audio side publishes the new plan as the applied one and
        // clears the start plan. The release sweep relies on that clearing to let go of the old
        // plan.
        EXPECT_EQ (player.audioPlanInUse.load(), p2.get());
        EXPECT_EQ (player.audioPreviousPlanInUse.load(), nullptr);
    }
}

// Replacing the target keeps both the start plan and the progress already made. The gain itself is
// not carried over: sample 127 has 0.5 - 0.25 * 127 / 441 = 0.428 on the way to P2, and sample 128
// has 0.5 + 1.0 * 128 / 441 = 0.790 on the way to P3.
TEST_F (PlayerTest, PlanArrivingDuringACrossfadeBecomesItsTarget)
{
    ASSERT_TRUE (loadConstant (44100.0, 44100.0));
    const auto p1 = flatPlan (0.5f);
    const auto p2 = flatPlan (0.25f);
    const auto p3 = flatPlan (1.5f);
    player.setPlan (p1);
    player.play();
    pullBlocks (player, 512, 256);

    player.setPlan (p2);
    // Only 128 of the 441 crossfade samples are pulled, so the next plan arrives while this one is
    // still fading in.
    auto first = gains (pullBlocks (player, 128, 128));
    EXPECT_EQ (player.audioPreviousPlanInUse.load(), p1.get());

    player.setPlan (p3);
    auto second = gains (pullBlocks (player, 128, 128));
    EXPECT_EQ (player.audioPreviousPlanInUse.load(), p1.get());   // the start plan stays
    EXPECT_EQ (player.audioPlanInUse.load(), p3.get());
    auto rest = gains (pullBlocks (player, 1024, 256));

    // Joined into one run so that index k counts from the first sample of the crossfade, across
    // all three pulls.
    std::vector<float> g (first);
    g.insert (g.end(), second.begin(), second.end());
    g.insert (g.end(), rest.begin(), rest.end());

    for (int k = 0; k < 128; ++k)
        ASSERT_NEAR (g[(size_t) k], 0.5f - 0.25f * (float) k / 441.0f, 2e-4) << k;

    // From P3's first block on, the same crossfade runs on toward P3 from where it was.
    for (int k = 128; k < 441; ++k)
        ASSERT_NEAR (g[(size_t) k], 0.5f + 1.0f * (float) k / 441.0f, 2e-4) << k;

    for (int k = 442; k < (int) g.size(); ++k)
        ASSERT_FLOAT_EQ (g[(size_t) k], 1.5f) << k;

    EXPECT_EQ (player.audioPreviousPlanInUse.load(), nullptr);
}

// A load resets the player to a state in which the first plan needs no crossfade. Otherwise the
// opening 441 samples would ramp from unity to 0.5 and be audible as a level change at the start.
TEST_F (PlayerTest, PlanSetBeforeTheFirstBlockAfterALoadAppliesAtOnce)
{
    ASSERT_TRUE (loadConstant (44100.0, 44100.0));
    player.setPlan (flatPlan (0.5f));
    player.play();

    for (float g : gains (pullBlocks (player, 1024, 512)))
        ASSERT_FLOAT_EQ (g, 0.5f);
}

// Without a plan the gain is 1. Once blocks have been heard at that gain, even the first plan has
// to fade in: sample 220 has 1 - 0.5 * 220 / 441 = 0.751.
TEST_F (PlayerTest, PlanSetAfterBlocksRanCrossfadesFromUnity)
{
    ASSERT_TRUE (loadConstant (44100.0, 44100.0));
    player.play();

    for (float g : gains (pullBlocks (player, 512, 512)))
        ASSERT_FLOAT_EQ (g, 1.0f);

    player.setPlan (flatPlan (0.5f));
    const auto g = gains (pullBlocks (player, 1024, 512));

    for (int k = 0; k < 441; ++k)
        ASSERT_NEAR (g[(size_t) k], 1.0f - 0.5f * (float) k / 441.0f, 2e-4) << k;

    for (int k = 442; k < 1024; ++k)
        ASSERT_FLOAT_EQ (g[(size_t) k], 0.5f) << k;
}

TEST_F (PlayerTest, LeveledToOriginalMovesWithAFourMillisecondTimeConstant)
{
    const double rate = 44100.0;
    ASSERT_TRUE (loadConstant (rate, rate));
    player.setPlan (flatPlan (0.5f));
    player.play();
    // Lets the plan be taken up before the switch, so that the loop starts from a settled gain of
    // 0.5.
    pullBlocks (player, 512, 512);

    // The share of the remaining distance kept per sample: exp (-1 / 176.4) = 0.99435 at this
    // rate.
    const double e = std::exp (-1.0 / (rate * 0.004));

    // The second round starts from where the first ended. After 3072 samples, over 17 time
    // constants, less than 1e-7 of the distance is left, so 1.0 serves as the exact starting
    // value.
    for (bool toOriginal : { true, false })
    {
        SCOPED_TRACE (toOriginal ? "to ORIGINAL" : "back to LEVELED");
        player.setLeveled (! toOriginal);
        const auto g = gains (pullBlocks (player, 3072, 512));

        const float from = toOriginal ? 0.5f : 1.0f;
        const float to = toOriginal ? 1.0f : 0.5f;
        float previous = from;

        for (int k = 0; k < (int) g.size(); ++k)
        {
            // The exponent is k + 1 because the first sample after the switch has already moved
            // one step: 0.5 + 0.5 * (1 - 0.99435) = 0.5028.
            const double expected = to + (from - to) * std::pow (e, k + 1);
            ASSERT_NEAR (g[(size_t) k], expected, 1e-4) << k;
            // In an exponential approach the first step is the largest, here about 0.0028. The
            // bound therefore catches a click anywhere, including at a block border.
            ASSERT_LE (std::abs (g[(size_t) k] - previous), 0.5 * (1.0 - e) + 1e-5) << "a step at " << k;
            previous = g[(size_t) k];
        }

        // One time constant (4 ms, 176.4 samples) in, 1/e of the distance is left.
        EXPECT_NEAR ((g[175] - to) / (from - to), std::exp (-1.0), 0.005);
        EXPECT_NEAR (g.back(), to, 1e-5);
    }
}

TEST_F (PlayerTest, PartAtAnotherRateReadsThePlanAtItsOwnPosition)
{
    // A 48 kHz part on a 44.1 kHz device: device sample n plays source position
    // n * 48000 / 44100, and that is where the plan must be read.
    const double fileRate = 48000.0, deviceRate = 44100.0;
    // 1.3 s is 62400 frames, while the 44100 device samples pulled below use up only 48000. The
    // end of the file stays out of reach of the interpolation and the read-ahead.
    ASSERT_TRUE (loadConstant (fileRate, deviceRate, 1.3));
    const juce::int64 length = 48000;
    const auto plan = rampPlan (0.1f, 1.0f, length, 480);
    player.setPlan (plan);
    player.play();

    const int count = 44100;
    const auto g = gains (pullBlocks (player, count, 441, 2, 2));

    // Device sample 22050 plays source position 24000. A plan read at the device's own count would
    // lag by 1950 positions there, far outside the tolerance on a ramp. The first 200 samples are
    // not compared.
    for (int n = 200; n < count; ++n)
    {
        const double x = n * fileRate / deviceRate;
        // Checked first because an underrun gives silence, a gain of 0, which would otherwise look
        // like a wrong plan position.
        ASSERT_GT (g[(size_t) n], 0.0f) << "the read-ahead fell behind at " << n;
        ASSERT_NEAR (g[(size_t) n], plan->gainAt (x), 3e-4) << n;
    }
}

TEST_F (PlayerTest, MonoPartPlaysOnBothChannelsAndIsMeteredOnce)
{
    // A 1 kHz sine peaking at -23 dBFS: -23 LUFS on two channels, 3 dB less on one.
    const double rate = 44100.0;
    // A mean over a sine's square is 3 dB under its peak; for a 1 kHz tone the loudness scale
    // comes out equal to the peak level when two channels carry it. This amplitude is about 0.071.
    const double amplitude = std::pow (10.0, -23.0 / 20.0);
    ASSERT_TRUE (loadFile (rate, rate, 1.0, 1, [=] (int, juce::int64 i)
              { return (float) (amplitude * std::sin (2.0 * M_PI * 1000.0 * (double) i / rate)); }, 441));
    EXPECT_TRUE (player.mono.load());
    player.play();

    const auto out = pullBlocks (player, 26460, 441, 2, 1);

    // Exact equality is meant: the second channel must be a copy, not a separately processed
    // signal.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;

    // Two silent channels would also be equal, so this shows that the tone did arrive.
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.9f * (float) amplitude);

    const auto levels = player.getLevels();
    EXPECT_EQ (levels.peakLeftDb, levels.peakRightDb);
    EXPECT_NEAR (levels.peakLeftDb, -23.0f, 0.05f);
    // Expects about -26.0 LUFS. Metering both output channels would count the same energy twice
    // and read -23. The 0.6 s pulled is longer than the 400 ms momentary window, so the window is
    // full.
    EXPECT_NEAR (levels.momentaryLufs, -23.0 - 10.0 * std::log10 (2.0), 0.1);
}

// Reading the levels takes the peaks and resets them, but leaves the loudness values alone. Since
// no block is pulled between the two reads, the second shows just that difference. The first peak
// is 20 * log10 (0.25) = -12.04 dB.
TEST_F (PlayerTest, LevelsAreTakenOnceAndThenReadMinus120)
{
    ASSERT_TRUE (loadConstant (44100.0, 44100.0));
    player.play();
    pullBlocks (player, 8820, 441);

    const auto first = player.getLevels();
    EXPECT_NEAR (first.peakLeftDb, 20.0f * std::log10 (dc), 1e-3);
    EXPECT_NEAR (first.peakRightDb, 20.0f * std::log10 (dc), 1e-3);
    EXPECT_GT (first.momentaryLufs, -120.0f);

    const auto second = player.getLevels();
    EXPECT_EQ (second.peakLeftDb, -120.0f);
    EXPECT_EQ (second.peakRightDb, -120.0f);
    EXPECT_EQ (second.momentaryLufs, first.momentaryLufs);
    EXPECT_EQ (second.shortTermLufs, first.shortTermLufs);
}

TEST_F (PlayerTest, PeakOfTheLouderBlockSurvivesUntilRead)
{
    // Louder samples in the first half second, quieter after: the peak read afterwards
    // is the louder one.
    const double rate = 44100.0;
    // The step at 2205 is after five blocks of 441, so the pull below meters five loud blocks and
    // then five quiet ones. The right channel is negative to show that the peak is taken from the
    // magnitude: 0.4 gives -7.96 dB.
    ASSERT_TRUE (loadFile (rate, rate, 0.2, 2, [] (int c, juce::int64 i) { return i < 2205 ? (c == 0 ? 0.8f : -0.4f) : 0.1f; }));
    player.play();
    pullBlocks (player, 4410, 441);

    const auto levels = player.getLevels();
    EXPECT_NEAR (levels.peakLeftDb, 20.0f * std::log10 (0.8f), 1e-3);
    EXPECT_NEAR (levels.peakRightDb, 20.0f * std::log10 (0.4f), 1e-3);
}

TEST_F (PlayerTest, AfterTheEndTheDeviceGetsSilenceAndTheMeterFalls)
{
    const double rate = 44100.0;
    ASSERT_TRUE (loadFile (rate, rate, 0.2, 2, [] (int, juce::int64 i) { return (float) (0.5 * std::sin ((double) i * 0.1)); }, 441));
    player.play();
    // The file fills 20 blocks and 30 are pulled, which gives the transport blocks past the end in
    // which to notice it and stop.
    pullBlocks (player, 13230, 441);
    EXPECT_TRUE (player.transport.hasStreamFinished());
    EXPECT_FALSE (player.transport.isPlaying());
    // This read also takes the peaks held from the sine. Without it, the read at the end would
    // still return them instead of -120.
    EXPECT_GT (player.getLevels().shortTermLufs, -120.0f);

    // 3 s of blocks, and one more for the filters' tail.
    const auto out = pullBlocks (player, 136710, 441);
    // Exactly zero, not merely quiet. The device still gets its blocks after the end, and they
    // also feed the silence that empties the meter's windows.
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);

    const auto levels = player.getLevels();
    EXPECT_EQ (levels.peakLeftDb, -120.0f);
    EXPECT_EQ (levels.peakRightDb, -120.0f);
    EXPECT_EQ (levels.momentaryLufs, -120.0f);
    EXPECT_EQ (levels.shortTermLufs, -120.0f);
}

TEST_F (PlayerTest, PlayAtTheEndRestartsFromTheBeginning)
{
    // Without a part, play does nothing.
    player.prepareToPlay (441, 44100.0);
    // No reader has been loaded, so the transport must stay stopped instead of running on nothing.
    player.play();
    EXPECT_FALSE (player.transport.isPlaying());

    const double rate = 44100.0;
    // A rising ramp makes each sample tell its own index, so the values below show where playback
    // resumed. At 0.1 s the file has 4410 samples, half of what is pulled next.
    ASSERT_TRUE (loadFile (rate, rate, 0.1, 2, [] (int, juce::int64 i) { return 0.5f + (float) i / 44100.0f; }, 441));
    player.play();
    pullBlocks (player, 8820, 441);
    ASSERT_TRUE (player.transport.hasStreamFinished());

    // The position is at the end, so play has to move it back to 0 before starting; a plain start
    // would finish again at once.
    player.play();
    EXPECT_TRUE (player.transport.isPlaying());
    EXPECT_EQ (player.transport.getCurrentPosition(), 0.0);

    // The read-ahead refills from the new position on its own thread; give it a moment.
    juce::Thread::sleep (200);

    const auto out = pullBlocks (player, 441, 441);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 100), 0.5f + 100.0f / 44100.0f);
}

TEST_F (PlayerTest, LoadingAPartStartsAtItsFirstSample)
{
    const double rate = 44100.0;
    const auto file = temp / "ramp.wav";
    const juce::int64 n = 44100;
    // The value times 65536 is the frame index, and the division by a power of two is exact in
    // float, so an offset of one frame would show.
    ASSERT_TRUE (writeFloatWav (file, (int) rate, 2, n, [] (int, juce::int64 i) { return (float) i / 65536.0f; }));

    auto part = wholeFileAnalysis (file, rate, 2, 11025);
    // The part covers frames 22050 to 33074 of a longer file. Playback has to begin at the part's
    // start and not at the file's.
    part.startSample = 22050;
    player.prepareToPlay (441, rate);
    ASSERT_TRUE (player.load (part));
    player.play();

    const auto out = pullBlocks (player, 882, 441);
    // The first output sample must be frame 22050. Index 881, checked next on the other channel,
    // is the last sample of the second block, so the run is also continuous over the block border.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 22050.0f / 65536.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 881), (22050.0f + 881.0f) / 65536.0f);
}

TEST_F (PlayerTest, SamplesThatAreNotNumbersOrTooLargeNeverReachTheDevice)
{
    const double rate = 44100.0;
    ASSERT_TRUE (loadFile (rate, rate, 0.1, 2, [] (int c, juce::int64 i)
              {
                  // One repeating group of four holds the cases: NaN, an infinity or a huge
                  // negative value depending on the channel, a finite value over the limit, and an
                  // ordinary one.
                  switch (i % 4)
                  {
                      case 0:  return std::numeric_limits<float>::quiet_NaN();
                      case 1:  return c == 0 ? std::numeric_limits<float>::infinity() : -1e9f;
                      case 2:  return 20000.0f;
                      default: return 0.5f;
                  }
              }));
    player.play();
    const auto out = pullBlocks (player, 400, 400);

    // (The transport's interpolation also spreads a NaN onto the sample before it; that
    // one arrives as 0 too.)
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 400; ++i)
        {
            const float v = out.getSample (c, i);
            ASSERT_TRUE (std::isfinite (v)) << c << " " << i;
            ASSERT_LE (std::abs (v), 10000.0f) << c << " " << i;

            // What is not finite becomes 0, while a finite value outside the range is clamped to
            // 10000 with its sign kept. So infinity gives 0 but -1e9 gives -10000. The ordinary
            // samples, i % 4 == 3, get only the range checks above, because each has a NaN right
            // after it.
            if (i % 4 == 0)
                ASSERT_EQ (v, 0.0f) << c << " " << i;

            if (i % 4 == 2)
                ASSERT_EQ (v, 10000.0f) << c << " " << i;

            if (i % 4 == 1)
                ASSERT_EQ (v, c == 0 ? 0.0f : -10000.0f) << c << " " << i;
        }
    }
}

// Starts from a loaded player with a plan, so that a failed load has something to clear: the old
// part and its plan must both go, not play on under the new request.
TEST_F (PlayerTest, LoadFailureLeavesThePlayerUnloaded)
{
    ASSERT_TRUE (loadConstant (44100.0, 44100.0));
    player.setPlan (flatPlan (0.5f));

    const auto missing = wholeFileAnalysis (temp / "missing.wav", 44100.0, 2, 44100);
    EXPECT_FALSE (player.load (missing));
    EXPECT_EQ (player.readerSource, nullptr);
    EXPECT_EQ (player.currentPlan.load(), nullptr);

    player.play();
    EXPECT_FALSE (player.transport.isPlaying());
    // The device can still ask for blocks with no reader present, and must get silence.
    const auto out = pullBlocks (player, 512, 512);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
}

// The audio thread sees plans through raw pointers, so retiredPlans holds the owning references. A
// plan is entered as soon as it is set, marked in use, and gets its retirement time when a newer
// one replaces it. The test keeps only weak pointers, so expired () tells whether the player has
// let go.
TEST_F (PlayerTest, RetiredPlanIsHeldForMoreThanASecondThenReleased)
{
    player.millisecondCounter = &fakeClock;
    fakeNowMs = 5000;
    ASSERT_TRUE (loadConstant (44100.0, 44100.0));
    player.play();

    std::weak_ptr<const Plan> p1, p2;
    {
        // The inner scope and the move leave no strong reference in the test; one left over would
        // keep the plan alive and hide a release.
        auto plan = flatPlan (0.5f);
        p1 = plan;
        player.setPlan (std::move (plan));
    }
    pullBlocks (player, 512, 512);

    fakeNowMs = 5100;
    {
        auto plan = flatPlan (0.7f);
        p2 = plan;
        player.setPlan (std::move (plan));
    }
    // Both plans are listed: the first stamped with the time of its replacement, the second still
    // marked as the latest.
    ASSERT_EQ (player.retiredPlans.size(), 2u);
    EXPECT_FALSE (player.retiredPlans[0].inUse);
    EXPECT_EQ (player.retiredPlans[0].retiredAtMs, 5100u);
    EXPECT_TRUE (player.retiredPlans[1].inUse);

    pullBlocks (player, 1024, 512);   // the crossfade to P2 runs to its end
    EXPECT_EQ (player.audioPreviousPlanInUse.load(), nullptr);

    // The plan was retired at 5100, so its age is exactly 1000 ms. The limit itself still holds
    // it; the next sweep, at 1001 ms, frees it.
    fakeNowMs = 6100;
    player.timerCallback();
    EXPECT_FALSE (p1.expired()) << "released after exactly 1000 ms";

    fakeNowMs = 6101;
    player.timerCallback();
    EXPECT_TRUE (p1.expired());
    EXPECT_FALSE (p2.expired());
    EXPECT_EQ (player.retiredPlans.size(), 1u);

    // Replaced but still applied by the audio thread (no block since): held however long.
    player.setPlan (flatPlan (0.9f));
    // P2 was retired at 6101, so its age is now 13899 ms. Age alone would free it; what holds it
    // is that audioPlanInUse still points at it.
    fakeNowMs = 20000;
    player.timerCallback();
    EXPECT_FALSE (p2.expired());

    // The next block starts the crossfade from P2: still held while it runs.
    pullBlocks (player, 128, 128);
    // P2 has moved from the applied plan to the start of the crossfade, so the sweep has to look
    // at this pointer as well as the other one.
    EXPECT_EQ (player.audioPreviousPlanInUse.load(), p2.lock().get());
    player.timerCallback();
    EXPECT_FALSE (p2.expired());

    // Together with the 128 samples before, this passes the 441 of the crossfade. The start
    // pointer is cleared and the next sweep can free P2, leaving just the latest plan in the list.
    pullBlocks (player, 512, 512);
    player.timerCallback();
    EXPECT_TRUE (p2.expired());
    EXPECT_EQ (player.retiredPlans.size(), 1u);
}

// A plan may go only if it is not the latest, is older than 1000 ms and none of the three pointers
// refers to it. Each refused row breaks one of these conditions.
TEST_F (PlayerTest, ReleaseRuleCoversEveryHolderAndACounterThatWraps)
{
    const auto mine = flatPlan (1.0f);
    const auto other = flatPlan (0.5f);

    struct Case
    {
        const char* name;
        bool inUse;
        juce::uint32 retiredAt, now;
        const Plan* current;
        const Plan* applied;
        const Plan* crossfadeStart;
        bool releasable;
    };

    const Plan* m = mine.get();
    const Plan* o = other.get();

    // Age is the unsigned difference, which stays right over a wrap: 0x2E8 - 0xFFFFFF00 is 0x3E8,
    // or 1000 ms, and is held; one more is 1001 and is released. Comparing now with a computed
    // deadline without care for the wrap would fail these rows.
    for (const auto& c : { Case { "old enough", false, 1000, 2001, o, o, nullptr, true },
                           Case { "exactly 1000 ms", false, 1000, 2000, o, o, nullptr, false },
                           Case { "still the latest", true, 1000, 9000, o, o, nullptr, false },
                           Case { "current", false, 1000, 9000, m, o, nullptr, false },
                           Case { "applied", false, 1000, 9000, o, m, nullptr, false },
                           Case { "crossfade start", false, 1000, 9000, o, o, m, false },
                           Case { "across the wrap, held", false, 0xFFFFFF00u, 0x000002E8u, o, o, nullptr, false },
                           Case { "across the wrap, released", false, 0xFFFFFF00u, 0x000002E9u, o, o, nullptr, true } })
    {
        // The pointers are set directly, without blocks or setPlan, so each row can pick a
        // combination of its own.
        player.currentPlan = c.current;
        player.audioPlanInUse = c.applied;
        player.audioPreviousPlanInUse = c.crossfadeStart;
        EXPECT_EQ (player.isPlanReleasable ({ mine, c.inUse, c.retiredAt }, c.now), c.releasable) << c.name;
    }

    // The two plans belong to this test body and die before the fixture's player does, so no
    // pointer to them may stay behind.
    player.currentPlan = nullptr;
    player.audioPlanInUse = nullptr;
    player.audioPreviousPlanInUse = nullptr;
}

// Unload clears currentPlan at once, but the audio side keeps its own pointer until its next
// block. The plan therefore goes to the retired list instead of being freed here.
TEST_F (PlayerTest, UnloadRetiresThePlanAndTheNextBlockDropsIt)
{
    player.millisecondCounter = &fakeClock;
    fakeNowMs = 100;
    ASSERT_TRUE (loadConstant (44100.0, 44100.0));
    std::weak_ptr<const Plan> p;
    {
        auto plan = flatPlan (0.5f);
        p = plan;
        player.setPlan (std::move (plan));
    }
    pullBlocks (player, 512, 512);
    EXPECT_EQ (player.audioPlanInUse.load(), p.lock().get());

    fakeNowMs = 200;
    player.unload();
    EXPECT_EQ (player.currentPlan.load(), nullptr);
    ASSERT_EQ (player.retiredPlans.size(), 1u);
    EXPECT_FALSE (player.retiredPlans[0].inUse);

    pullBlocks (player, 512, 512);   // the switch after an unload is immediate
    EXPECT_EQ (player.audioPlanInUse.load(), nullptr);
    EXPECT_EQ (player.audioPreviousPlanInUse.load(), nullptr);

    // Retired at 200, so its age is 1001 ms, the first millisecond at which it may go.
    fakeNowMs = 1201;
    player.timerCallback();
    EXPECT_TRUE (p.expired());
}

// Only the load's result is checked. The calls after it just have to return, whatever audio output
// the machine has.
TEST (PlayerWithDevice, WithoutAUsableDeviceStaysSilentAndCarriesOn)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    TempFolder temp;
    const auto file = temp / "set.wav";
    ASSERT_TRUE (writeFloatWav (file, 44100, 2, 22050, [] (int, juce::int64) { return 0.25f; }));

    Player player (true);
    EXPECT_TRUE (player.openDevice);
    ASSERT_TRUE (player.load (wholeFileAnalysis (file, 44100.0, 2, 22050)));
    player.setPlan (flatPlan (0.5f));
    player.play();
    player.getLevels();
}

//==============================================================================
namespace
{
    // As a power of two this keeps every ramp value exact in float, so a sample can be turned back
    // into its frame index.
    constexpr float rampStep = 1.0f / 65536.0f;
    float rampAt (juce::int64 i) { return (float) i * rampStep; }
}

TEST_F (PlayerTest, AudioCallbackCountsAsRunningForAQuarterOfASecondAfterItsLastBlock)
{
    player.millisecondCounter = &fakeClock;
    // With the clock at 0, a last-block time that merely defaulted to 0 would count as fresh.
    // Having had no block needs to be told apart from a block at time 0.
    EXPECT_FALSE (player.isAudioCallbackRunning (0));   // no block yet

    struct Case { juce::uint32 blockAt, now; bool running; };
    // The limit is inclusive: 250 ms after the block still counts, 251 does not. Over the wrap,
    // 0x10 - 0xFFFFFFF0 is 32 ms and 0x100 - 0xFFFFFF00 is 512 ms.
    const Case cases[] = {
        { 1000, 1000, true }, { 1000, 1250, true }, { 1000, 1251, false }, { 1000, 60000, false },
        { 0xFFFFFFF0u, 0x10u, true },     // across a wrap of the counter
        { 0xFFFFFF00u, 0x100u, false },
    };

    ASSERT_TRUE (loadConstant (44100.0, 44100.0));

    for (const auto& c : cases)
    {
        fakeNowMs = c.blockAt;
        // Play was never called, so what counts is that the device asked for a block, not that
        // anything sounded.
        pullBlocks (player, 64, 64);
        EXPECT_EQ (player.isAudioCallbackRunning (c.now), c.running) << c.blockAt << " " << c.now;
    }
}

TEST_F (PlayerTest, WithoutADeviceStopSeekAndUnloadReturnAtOnceAndKeepThePosition)
{
    // No block is ever pulled: nothing would answer the transport's wait for one. Twenty
    // rounds of play, seek and stop take twenty seconds and more when each stop waits.
    const double rate = 44100.0;
    ASSERT_TRUE (loadFile (rate, rate, 2.0, 2, [] (int, juce::int64 i) { return rampAt (i); }));

    // Collected in flags and checked after the time limit, so a stop that hangs is reported as
    // such first.
    bool allStopped = true, allKept = true;
    const bool inTime = trevanta::testing::finishesWithin (std::chrono::seconds (10), [&]
    {
        for (int round = 0; round < 20; ++round)
        {
            player.play();
            // A different position each round, from 1000 to 39000, so a stop that reset the
            // position or kept an older one would show. The last is where playback resumes below.
            const juce::int64 at = 1000 + 2000 * round;
            player.transport.setNextReadPosition (at);
            player.stop();
            allStopped = allStopped && ! player.transport.isPlaying();
            allKept = allKept && player.transport.getNextReadPosition() == at;
        }
    });

    ASSERT_TRUE (inTime) << "a stop waited for a device block";
    EXPECT_TRUE (allStopped);
    EXPECT_TRUE (allKept);

    // Playing on starts where it stopped.
    player.play();
    juce::Thread::sleep (200);   // the read-ahead refills from the position on its own thread
    const auto out = pullBlocks (player, 512, 512);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), rampAt (39000));
    EXPECT_FLOAT_EQ (out.getSample (1, 300), rampAt (39300));

    // Unload while playing, after the device went quiet.
    player.millisecondCounter = &fakeClock;
    fakeNowMs = 5000;
    pullBlocks (player, 512, 512);
    // One millisecond beyond the limit after the last block: the device was running once but now
    // counts as gone. Stop must go by the age of the last block, not by whether there ever was
    // one.
    fakeNowMs = 5000 + Player::audioCallbackSilenceMs + 1;
    ASSERT_TRUE (player.transport.isPlaying());
    ASSERT_TRUE (trevanta::testing::finishesWithin (std::chrono::seconds (10), [&]
    {
        for (int round = 0; round < 5; ++round)
        {
            player.play();
            player.stop();
        }

        // Leaves the transport playing, so the unload has to stop it itself, and that stop must
        // not wait either.
        player.play();
        player.unload();
    })) << "a stop or the unload waited for a device block";

    EXPECT_FALSE (player.transport.isPlaying());
    EXPECT_EQ (player.readerSource, nullptr);
}

TEST_F (PlayerTest, WithADeviceCallingBackStopFadesOutInItsNextBlock)
{
    ASSERT_TRUE (loadConstant (44100.0, 44100.0, 3.0, 2, 512));
    player.play();

    // A device thread pulling blocks at about its own pace, keeping every block it got and
    // whether the block began before the stop had returned.
    std::atomic<bool> running { true }, stopReturned { false };
    // The device thread alone touches the two vectors until it is joined; meanwhile the main
    // thread looks only at the atomics. Both vectors get one entry per block, so they share an
    // index.
    std::vector<juce::AudioBuffer<float>> blocks;
    std::vector<bool> begunBeforeStopReturned;
    std::atomic<size_t> pulled { 0 };
    blocks.reserve (4000);
    begunBeforeStopReturned.reserve (4000);
    std::thread device ([&]
    {
        juce::AudioBuffer<float> block (2, 512);

        while (running.load() && blocks.size() < 4000)
        {
            // Recorded before the block is requested, so true means that the block surely began
            // before stop had returned.
            begunBeforeStopReturned.push_back (! stopReturned.load());
            block.clear();
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
            blocks.push_back (block);
            pulled.store (blocks.size());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // Makes sure that blocks are arriving, so stop sees a running callback and takes the path that
    // waits for one.
    while (pulled.load() < 20)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Taken before the stop, so the block that fades out has this index or a later one.
    const auto pulledBeforeStop = pulled.load();
    player.stop();
    stopReturned.store (true);
    running.store (false);
    device.join();

    EXPECT_FALSE (player.transport.isPlaying());

    // The block in which it stopped: it starts at the set's level and falls to silence
    // within 256 samples; every block after it is silent.
    size_t fade = 0;

    // Looks for the first block whose second half is silent. At least 20 blocks came before, so 0
    // can never be a real index and serves as "not found".
    for (size_t b = pulledBeforeStop; b < blocks.size() && fade == 0; ++b)
        if (blocks[b].getMagnitude (0, 256, 256) == 0.0f)
            fade = b;

    ASSERT_GT (fade, 0u);

    // The stop waits for that block: it began before the stop returned. (A count of blocks
    // finished by then would race with the device thread's own bookkeeping after the block.)
    EXPECT_TRUE (begunBeforeStopReturned[fade]) << "the stop did not wait for the device's next block";
    // The fade starts from the full 0.25. A straight fall over 256 samples leaves 0.25 * 56 / 256
    // = 0.055 at sample 200, while a block played without a fade would still have 0.25 there.
    EXPECT_GT (blocks[fade].getSample (0, 0), 0.2f);
    EXPECT_LT (blocks[fade].getSample (0, 200), 0.1f);

    for (size_t b = fade + 1; b < blocks.size(); ++b)
        EXPECT_EQ (blocks[b].getMagnitude (0, 0, 512), 0.0f) << b;
}
