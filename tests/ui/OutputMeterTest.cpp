// The output meter: its ballistics on a stepped clock, its scale, and the pixels that show a
// level over the ceiling.
#include "ui/widgets/OutputMeter.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using namespace trevanta;

    /** A millisecond counter the test moves by hand. */
    struct SteppedClock
    {
        // Starts well above 1500 so that a hold stamped 0 already counts as expired, and above 0
        // so that it differs from a lastTickMs of 0, which stands for no tick yet.
        juce::uint32 ms = 10000;
        // The lambda captures this, so it reads whatever ms holds at the moment of the call. The
        // clock has to stay at the same address for as long as the meter calls it.
        MillisecondClock function() { return [this] { return ms; }; }
    };

    // Members are destroyed in reverse order, so the clock, declared first, outlives the meter
    // that refers to it. A copy's meter would still read the original's clock.
    struct MeterOnClock
    {
        SteppedClock clock;
        OutputMeter meter;

        MeterOnClock() { meter.clock = clock.function(); }

        /** Advances the clock, then one tick with both channels at the level. */
        void tick (juce::uint32 stepMs, float levelDb)
        {
            clock.ms += stepMs;
            meter.setLevels (levelDb, levelDb, -120.0f, -120.0f);
        }
    };

    TEST (OutputMeter, InitialValues)
    {
        OutputMeter meter;
        EXPECT_TRUE (meter.leveled);
        for (const auto v : { meter.barLeftDb, meter.barRightDb, meter.holdLeftDb, meter.holdRightDb, meter.peakMaxDb,
                              meter.momentaryLufs, meter.shortTermLufs, meter.wholeSetLufs, meter.wholeSetTruePeakDb,
                              meter.targetLufs })
            EXPECT_EQ (v, -120.0f);
        EXPECT_FALSE (meter.wholeSetShown);
        EXPECT_EQ (meter.ceilingDbtp, -0.1f);
        // Zero marks a meter that has had no tick, the state FirstTickUsesThirtyThreeMilliseconds
        // starts from.
        EXPECT_EQ (meter.lastTickMs, 0u);
        EXPECT_TRUE (meter.getTooltip().isNotEmpty());
    }

    TEST (OutputMeter, BarFallsAtTwentyDecibelsPerSecondAndJumpsUp)
    {
        MeterOnClock m;
        // A step of 0 uses up the special first tick and lifts the bar from -120 to -6 at once, so
        // the steps below are measured from a known level and time.
        m.tick (0, -6.0f);
        EXPECT_EQ (m.meter.barLeftDb, -6.0f);

        for (int i = 0; i < 20; ++i) // one second in 50 ms steps
            m.tick (50, -120.0f);
        // Each 50 ms step takes off 20 * 0.05 = 1 dB, so 20 steps lead from -6 to -26. The
        // tolerance covers the rounding of repeated float subtraction.
        EXPECT_NEAR (m.meter.barLeftDb, -26.0f, 1e-3f);
        EXPECT_NEAR (m.meter.barRightDb, -26.0f, 1e-3f);

        // A level above the falling bar takes it at once.
        m.tick (50, -20.0f);
        EXPECT_EQ (m.meter.barLeftDb, -20.0f);

        // The bar never falls below the level that arrives.
        m.tick (50, -20.5f);
        // A free fall from -20 would give -21 after 50 ms. The arriving -20.5 is higher, so the
        // bar takes exactly that value.
        EXPECT_EQ (m.meter.barLeftDb, -20.5f);
    }

    TEST (OutputMeter, HoldStaysOneAndAHalfSecondsThenFallsAtFifteenDecibelsPerSecond)
    {
        MeterOnClock m;
        m.tick (0, -6.0f);
        const auto raised = m.clock.ms;
        EXPECT_EQ (m.meter.holdLeftMs, raised);

        // Runs 30 ticks, the last with the difference at exactly 1500, which puts the next check
        // right on the limit.
        while (m.clock.ms - raised < 1500)
            m.tick (50, -120.0f);
        EXPECT_EQ (m.meter.holdLeftDb, -6.0f); // 1500 ms exactly: still held

        m.tick (50, -120.0f);
        // The first tick past the limit falls for its own 50 ms: 15 * 0.05 = 0.75 dB.
        EXPECT_NEAR (m.meter.holdLeftDb, -6.75f, 1e-4f);

        for (int i = 0; i < 19; ++i) // one second after the hold time
            m.tick (50, -120.0f);
        // With the tick above, 20 steps of 0.75 dB make 15 dB, so -6 becomes -21. The bar had no
        // hold time and has fallen through all 50 ticks.
        EXPECT_NEAR (m.meter.holdLeftDb, -21.0f, 1e-3f);
        EXPECT_NEAR (m.meter.barLeftDb, -56.0f, 1e-3f); // 2.5 s at 20 dB/s
    }

    TEST (OutputMeter, FallingHoldStopsAtTheBar)
    {
        MeterOnClock m;
        m.tick (0, -6.0f);

        // A steady -30 dB keeps the bar there; the hold falls from 1.5 s on and meets it 1.6 s later.
        for (int i = 0; i < 30; ++i)
            m.tick (50, -30.0f);
        EXPECT_EQ (m.meter.holdLeftDb, -6.0f);

        // These 2 s would carry the hold down 30 dB, from -6 to -36, if the bar did not stop it.
        // It covers the 24 dB to -30 in 32 of the 40 ticks.
        for (int i = 0; i < 40; ++i)
            m.tick (50, -30.0f);
        EXPECT_EQ (m.meter.holdLeftDb, -30.0f);
        EXPECT_EQ (m.meter.barLeftDb, -30.0f);
    }

    TEST (OutputMeter, FirstTickUsesThirtyThreeMilliseconds)
    {
        SteppedClock clock;
        OutputMeter meter;
        meter.clock = clock.function();
        // The fields are set directly because a call to setLevels would use up the first tick,
        // whose step is under test.
        meter.barLeftDb = -10.0f;
        meter.holdLeftDb = -10.0f; // raised at 0, long ago

        meter.setLevels (-120.0f, -120.0f, -120.0f, -120.0f);

        // The clock reads 10000 and lastTickMs is 0. Taken as a plain difference, that would be
        // limited to 200 ms and drop the bar by 4 dB instead of 0.66 dB.
        EXPECT_NEAR (meter.barLeftDb, -10.0f - 20.0f * 0.033f, 1e-5f);
        EXPECT_NEAR (meter.holdLeftDb, -10.0f - 15.0f * 0.033f, 1e-5f);
        EXPECT_EQ (meter.lastTickMs, clock.ms);
    }

    TEST (OutputMeter, StepIsClampedAndWrapsInUnsignedArithmetic)
    {
        struct Case { juce::uint32 last, now; float expectedFall; };
        // The falls are 4, 0.02, 2 and 1 dB. In the last case 0x12 - 0xffffffe0 wraps to 32 + 18 =
        // 50 in 32 bits, while a wider signed type would give a large negative step.
        const Case cases[] = {
            { 10000, 15000, 20.0f * 0.2f },       // a 5 s pause moves by 0.2 s only
            { 10000, 10000, 20.0f * 0.001f },     // no time at all: 1 ms
            { 10000, 10100, 20.0f * 0.1f },
            { 0xffffffe0u, 0x12u, 20.0f * 0.05f }, // the counter wrapped 50 ms ago
        };

        for (const auto& c : cases)
        {
            SteppedClock clock;
            OutputMeter meter;
            meter.clock = clock.function();
            // A last tick other than 0 makes the call below an ordinary tick instead of a first
            // one.
            meter.lastTickMs = c.last;
            meter.barLeftDb = -10.0f;
            clock.ms = c.now;

            meter.setLevels (-120.0f, -120.0f, -120.0f, -120.0f);
            EXPECT_NEAR (meter.barLeftDb, -10.0f - c.expectedFall, 1e-4f) << c.last << " -> " << c.now;
        }
    }

    TEST (OutputMeter, PeakRisesUntilAClickResetsOnlyIt)
    {
        MeterOnClock m;
        m.clock.ms += 50;
        m.meter.setLevels (-3.0f, -1.5f, -14.0f, -15.0f);
        m.clock.ms += 50;
        m.meter.setLevels (-9.0f, -8.0f, -13.0f, -14.5f);

        // The peak is one value for both channels: the first call gives the larger of -3 and -1.5,
        // and the second call's -8 does not lower it. The loudness readings simply follow the
        // newest call.
        EXPECT_EQ (m.meter.peakMaxDb, -1.5f);
        EXPECT_EQ (m.meter.momentaryLufs, -13.0f);
        EXPECT_EQ (m.meter.shortTermLufs, -14.5f);

        // No tick comes between these copies and the checks after the click, so any change in bar
        // or hold would come from the click itself.
        const auto bar = m.meter.barRightDb;
        const auto hold = m.meter.holdRightDb;
        const auto now = juce::Time::getCurrentTime();
        m.meter.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 300.0f },
                             juce::ModifierKeys::rightButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &m.meter, &m.meter,
                             now, { 20.0f, 300.0f }, now, 1, false });

        EXPECT_EQ (m.meter.peakMaxDb, -120.0f);
        EXPECT_EQ (m.meter.barRightDb, bar);
        EXPECT_EQ (m.meter.holdRightDb, hold);
        EXPECT_EQ (m.meter.momentaryLufs, -13.0f);
    }

    TEST (OutputMeter, Setters)
    {
        OutputMeter meter;
        // Four different values, so two arguments stored in each other's place would fail the
        // checks.
        meter.setWholeSet (-14.2f, -1.1f, -14.0f, -1.0f);
        EXPECT_TRUE (meter.wholeSetShown);
        EXPECT_EQ (meter.wholeSetLufs, -14.2f);
        EXPECT_EQ (meter.wholeSetTruePeakDb, -1.1f);
        EXPECT_EQ (meter.targetLufs, -14.0f);
        EXPECT_EQ (meter.ceilingDbtp, -1.0f);
        meter.clearWholeSet();
        EXPECT_FALSE (meter.wholeSetShown);
        meter.setLeveled (false);
        EXPECT_FALSE (meter.leveled);
        // The peak starts at -120, so it has to be raised first for the reset to show an effect.
        meter.peakMaxDb = 0.0f;
        meter.resetPeak();
        EXPECT_EQ (meter.peakMaxDb, -120.0f);
    }

    TEST (OutputMeter, Scale)
    {
        // The scale maps 0 … -42 dB linearly onto the height below the top: -10.5 dB is a quarter
        // of the way, 100 + 0.25 * 200 = 150. A NaN has to be handled apart from the limits,
        // because comparisons with it are false, and it counts as the floor.
        struct Case { float db, expected; };
        const Case cases[] = {
            { 0.0f, 100.0f }, { 6.0f, 100.0f }, { -21.0f, 200.0f }, { -42.0f, 300.0f }, { -60.0f, 300.0f },
            { -120.0f, 300.0f }, { -10.5f, 150.0f }, { std::numeric_limits<float>::quiet_NaN(), 300.0f },
            { std::numeric_limits<float>::infinity(), 100.0f }, { -std::numeric_limits<float>::infinity(), 300.0f },
        };

        for (const auto& c : cases)
            EXPECT_FLOAT_EQ (OutputMeter::dbToY (c.db, 100.0f, 200.0f), c.expected) << c.db;
    }

    TEST (OutputMeter, LevelsThatAreNoNumbersKeepTheBallisticsFinite)
    {
        MeterOnClock m;
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        const auto inf = std::numeric_limits<float>::infinity();
        m.clock.ms += 33;
        // Over the two calls each channel gets a NaN and an infinity, in opposite order, so a bad
        // value also meets the state left by another bad one.
        m.meter.setLevels (nan, inf, nan, -inf);
        m.clock.ms += 33;
        m.meter.setLevels (-inf, nan, inf, nan);

        for (const auto v : { m.meter.barLeftDb, m.meter.barRightDb, m.meter.holdLeftDb, m.meter.holdRightDb,
                              m.meter.peakMaxDb })
            EXPECT_TRUE (std::isfinite (v)) << v;

        // A bar driven by an infinite level falls again.
        const auto before = m.meter.barRightDb;
        m.tick (100, -120.0f);
        EXPECT_LT (m.meter.barRightDb, before);

        loadSkinPalette (1);
        m.meter.wholeSetShown = true;
        m.meter.wholeSetLufs = nan;
        m.meter.targetLufs = nan;
        m.meter.wholeSetTruePeakDb = inf;
        // Sizes from the normal layout down to an empty one and ones too small for the readouts.
        // Nothing is compared here; paint just has to get through with readings that are not
        // finite.
        for (const auto size : { juce::Point<int> (120, 400), { 0, 0 }, { 5, 5 }, { 120, 60 } })
        {
            m.meter.setSize (size.x, size.y);
            juce::Image image (juce::Image::ARGB, juce::jmax (size.x, 1), juce::jmax (size.y, 1), true);
            juce::Graphics g (image);
            m.meter.paint (g);
        }
    }

    // Hand-worked layout of a 120 x 400 meter: the inner area starts at (10, 6); below the 14 px
    // and 12 px title rows and the 8 px gap the bars start at y 40; the readout block takes
    // y 282 … 394 and the label row y 266 … 282, so the bars span y 40 … 266 (226 px). The left
    // bar is x 34 … 46. Its readouts: PEAK's value row is y 299 … 314.
    constexpr float barTop = 40.0f;
    constexpr float barHeight = 226.0f;
    // The middle column of the left bar, away from its side edges, where colours may blend.
    constexpr int leftBarX = 40;
    const juce::Rectangle<int> peakValueRow (10, 299, 100, 15);

    // Works out the expected row apart from the meter's own dbToY: -1 dB lies at 40 + 226 / 42 =
    // 45.4.
    float yOf (float db) { return barTop + -juce::jlimit (-42.0f, 0.0f, db) / 42.0f * barHeight; }

    bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // Right and bottom edges are exclusive, so { 34, 40, 12, 226 } covers x 34 … 45 and y 40 …
    // 265.
    int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += nearColour (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
        return count;
    }

    juce::Image paintMeter (OutputMeter& meter)
    {
        juce::Image image (juce::Image::RGB, meter.getWidth(), meter.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (SkinPalette::background);
        meter.paint (g);
        return image;
    }

    class OutputMeterPixels : public testing::TestWithParam<int>
    {
    protected:
        // The palette is shared static state, so each test loads its skin before painting. A
        // failed assertion here also skips the test body, whose checks mean little if warning and
        // text look alike.
        void SetUp() override
        {
            loadSkinPalette (GetParam());
            meter.setSize (120, 400);
            ASSERT_FALSE (nearColour (SkinPalette::warning, SkinPalette::text, 30));
        }

        OutputMeter meter;
    };

    TEST_P (OutputMeterPixels, PartAboveTheCeilingIsRed)
    {
        meter.ceilingDbtp = -1.0f;
        meter.barLeftDb = -0.5f;   // red from y 42.7 to 45.4
        meter.holdLeftDb = -120.0f;

        // Makes sure rows 43 and 44 lie wholly inside the red part. Rows 42 and 45 are partly
        // covered and would show mixed colours.
        ASSERT_LT (yOf (-0.5f), 43.0f);
        ASSERT_GT (yOf (-1.0f), 45.0f);

        auto image = paintMeter (meter);
        EXPECT_TRUE (nearColour (image.getPixelAt (leftBarX, 43), SkinPalette::warning, 2));
        EXPECT_TRUE (nearColour (image.getPixelAt (leftBarX, 44), SkinPalette::warning, 2));
        EXPECT_TRUE (nearColour (image.getPixelAt (leftBarX, 41), SkinPalette::track, 2)); // above the level
        EXPECT_FALSE (nearColour (image.getPixelAt (leftBarX, 47), SkinPalette::warning, 8)); // the signal below

        // With the ceiling at 0 the same level shows no red at all.
        meter.ceilingDbtp = 0.0f;
        image = paintMeter (meter);
        EXPECT_FALSE (nearColour (image.getPixelAt (leftBarX, 44), SkinPalette::warning, 8));
        EXPECT_EQ (pixelsNear (image, { 34, 40, 12, 226 }, SkinPalette::warning, 2), 0);
    }

    TEST_P (OutputMeterPixels, EmptyAtTheFloorFullAboveZero)
    {
        meter.ceilingDbtp = 0.0f;
        meter.barLeftDb = -42.0f;
        // Above the top of the scale, so the bar is cut off at 0 dB and fills from row 40 down.
        meter.barRightDb = 3.0f;

        const auto image = paintMeter (meter);
        for (const auto y : { 41, 150, 264 })
            EXPECT_TRUE (nearColour (image.getPixelAt (leftBarX, y), SkinPalette::track, 2)) << y;
        for (const auto y : { 40, 150, 264 })
            EXPECT_FALSE (nearColour (image.getPixelAt (55, y), SkinPalette::track, 2)) << y;
    }

    TEST_P (OutputMeterPixels, HoldMarkAndPeakTurnRedOnlyAboveCeilingPlusFiveHundredths)
    {
        meter.ceilingDbtp = -1.0f;

        struct Case { float hold; bool red; };
        // The limit is -1 + 0.05 = -0.95 dB, and the two cases lie 0.01 dB to either side of it.
        for (const auto& c : { Case { -0.96f, false }, Case { -0.94f, true } })
        {
            // An empty bar leaves the hold mark alone on the track in row 45.
            meter.barLeftDb = -120.0f;
            meter.holdLeftDb = c.hold;   // the mark covers row 45 in both cases
            meter.peakMaxDb = c.hold;

            const auto image = paintMeter (meter);
            const auto mark = image.getPixelAt (leftBarX, 45);
            EXPECT_TRUE (nearColour (mark, c.red ? SkinPalette::warning : SkinPalette::text, 2)) << c.hold;

            // Smoothed glyph edges blend with the background, so the wider tolerance and the low
            // count accept text in which few pixels have the full colour.
            const auto redInReadout = pixelsNear (image, peakValueRow, SkinPalette::warning, 10);
            if (c.red)
                EXPECT_GT (redInReadout, 3) << c.hold;
            else
                EXPECT_EQ (redInReadout, 0) << c.hold;
        }

        // A level of exactly -0.96 dB through the ballistics: mark and PEAK keep their normal colours.
        SteppedClock clock;
        meter.clock = clock.function();
        // The loop left the peak at -0.94, and a peak does not fall by itself.
        meter.peakMaxDb = -120.0f;
        // The hold is also still at -0.94, but its time has long run out. The 33 ms first tick
        // would take it down 0.495 dB to -1.435, and it stops at the bar, which has just jumped to
        // -0.96.
        meter.setLevels (-0.96f, -120.0f, -120.0f, -120.0f);
        EXPECT_EQ (meter.holdLeftDb, -0.96f);
        const auto image = paintMeter (meter);
        EXPECT_TRUE (nearColour (image.getPixelAt (leftBarX, 45), SkinPalette::text, 2));
        EXPECT_EQ (pixelsNear (image, peakValueRow, SkinPalette::warning, 10), 0);
    }

    // Runs each pixel test with the three palettes, since the colours compared come from the
    // loaded skin.
    INSTANTIATE_TEST_SUITE_P (Skins, OutputMeterPixels, testing::Values (0, 1, 2));
}
