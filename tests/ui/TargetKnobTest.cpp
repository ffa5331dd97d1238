// TARGET shows the target in use: the plan's automatic target while AUTO is on, also where it
// lies beyond the knob's range (a quiet set), with the pointer held within the range; AUTO off
// keeps that target instead of the knob's end.
#include "support/MainComponentTest.h"

#include "ui/widgets/Knob.h"
#include "ui/widgets/KnobValueTexts.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include <gtest/gtest.h>

using namespace trevanta;

namespace
{
    const juce::String minus = juce::String::charToString (0x2212);

    juce::Image paintKnob (Knob& knob)
    {
        juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
        juce::Graphics g (image);
        knob.paintEntireComponent (g, true);
        return image;
    }

    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    TEST (TargetKnob, AShownValueBeyondTheRangeKeepsThePointerWithinIt)
    {
        struct Case { double shown; double pointer; double reading; juce::String text; };

        const Case cases[] = {
            { -25.23, -24.0, -25.2, minus + "25.2 LUFS" },   // below the knob's end
            { -30.0, -24.0, -30.0, minus + "30.0 LUFS" },
            { -4.96, -6.0, -5.0, minus + "5.0 LUFS" },       // above its other end
            { -14.47, -14.5, -14.5, minus + "14.5 LUFS" },   // within: the knob's own step
        };

        for (const auto& c : cases)
        {
            Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, targetValueText);
            int changes = 0;
            knob.onChange = [&changes] { ++changes; };

            knob.showValue (c.shown);
            EXPECT_NEAR (knob.slider.getValue(), c.pointer, 1e-9) << c.shown;
            EXPECT_NEAR (knob.getShownValue(), c.reading, 1e-9) << c.shown;
            EXPECT_EQ (knob.valueToText (knob.getShownValue()), c.text) << c.shown;
            EXPECT_EQ (changes, 0) << c.shown;

            // The user's turn shows the slider's own value again, and so does a value set from outside.
            knob.slider.setValue (-20.0, juce::sendNotificationSync);
            EXPECT_DOUBLE_EQ (knob.getShownValue(), -20.0);
            EXPECT_EQ (changes, 1);

            knob.showValue (c.shown);
            knob.slider.setValue (-10.0, juce::dontSendNotification);
            EXPECT_DOUBLE_EQ (knob.getShownValue(), -10.0);
        }
    }

    TEST (TargetKnob, ThePaintedTextIsTheShownValue)
    {
        loadSkinPalette (1);
        TrevantaLookAndFeel lookAndFeel;

        // Shows -25.2 with its pointer at -24 ...
        Knob shown ("TARGET", -24.0, -6.0, 0.1, -14.0, targetValueText);
        // ... looks like a knob at -24 whose text reads -25.2, and unlike one at -24.
        Knob expected ("TARGET", -24.0, -6.0, 0.1, -14.0, [] (double) { return targetValueText (-25.2); });
        Knob atEnd ("TARGET", -24.0, -6.0, 0.1, -14.0, targetValueText);

        for (auto* knob : { &shown, &expected, &atEnd })
        {
            knob->setLookAndFeel (&lookAndFeel);
            knob->setSize (94, 104);
        }

        shown.showValue (-25.23);
        expected.slider.setValue (-24.0, juce::dontSendNotification);
        atEnd.slider.setValue (-24.0, juce::dontSendNotification);

        EXPECT_TRUE (sameImage (paintKnob (shown), paintKnob (expected)));
        EXPECT_FALSE (sameImage (paintKnob (shown), paintKnob (atEnd)));

        for (auto* knob : { &shown, &expected, &atEnd })
            knob->setLookAndFeel (nullptr);
    }

    class TargetKnobOnScreen : public fixtures::MainComponentTest
    {
    protected:
        MainComponent& build()
        {
            component = fixtures::makeComponent (fixtures::makeOptions (world, gates, temp / "settings"), gates);
            return *component;
        }

        /** A quiet set: two "tracks" of a chord far below the knob's lowest target. */
        juce::File makeQuietSet (const juce::String& name)
        {
            const auto file = temp / name;
            constexpr double rate = 44100.0;
            EXPECT_TRUE (trevanta::test::writeSignalFile (file, rate, 2, 16, (int64_t) (30 * rate),
                                                          [] (int64_t first, juce::AudioBuffer<float>& block)
            {
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto frame = first + i;
                    const double t = (double) frame / rate;
                    const float level = ((frame / (int64_t) (10 * rate)) % 2 == 0) ? 0.025f : 0.05f;
                    const auto v = level * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                    + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1250.0 * t));
                    block.setSample (0, i, v);
                    block.setSample (1, i, v);
                }
            }));
            return file;
        }
    };
}

TEST_F (TargetKnobOnScreen, AutoShowsThePlansTargetAndAutoOffKeepsIt)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeQuietSet ("quiet.wav")));
    ASSERT_TRUE (c.planSettings.autoTarget);

    const float automatic = c.plan->autoTargetLufs;
    ASSERT_LT (automatic, -24.5f) << "the set should be quieter than the knob reaches";
    ASSERT_FLOAT_EQ (c.plan->effectiveTargetLufs, automatic);

    // The text is the target in use; the pointer stands at the knob's end.
    EXPECT_EQ (c.targetKnob.valueToText (c.targetKnob.getShownValue()), targetValueText (automatic));
    EXPECT_DOUBLE_EQ (c.targetKnob.slider.getValue(), -24.0);

    // AUTO off: the target heard stays (to the knob's step), it does not jump to -24.
    c.autoButton.setToggleState (false, juce::sendNotification);
    ASSERT_FALSE (c.planSettings.autoTarget);
    EXPECT_NEAR (c.planSettings.targetLufs, automatic, 0.051);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return ! c.plan->settings.autoTarget; }, 20000));
    EXPECT_NEAR (c.plan->effectiveTargetLufs, automatic, 0.051);
    EXPECT_NEAR (fixtures::readSettings (temp / "settings")["targetLufs"].getDoubleValue(), automatic, 0.051);

    // The text still reads the target in use, the pointer still at the end.
    EXPECT_EQ (c.targetKnob.valueToText (c.targetKnob.getShownValue()), targetValueText (c.planSettings.targetLufs));
    EXPECT_DOUBLE_EQ (c.targetKnob.slider.getValue(), -24.0);

    // Turning TARGET itself takes the knob's value.
    c.targetKnob.slider.setValue (-20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (c.planSettings.targetLufs, -20.0f);
    EXPECT_EQ (c.targetKnob.valueToText (c.targetKnob.getShownValue()), minus + "20.0 LUFS");
}

TEST_F (TargetKnobOnScreen, WithAutoOnAChangeOfAnotherControlKeepsTheAutomaticTarget)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeQuietSet ("quiet.wav")));
    const float automatic = c.plan->autoTargetLufs;
    ASSERT_LT (automatic, -24.5f);

    c.amountKnob.slider.setValue (90.0, juce::sendNotificationSync);
    EXPECT_TRUE (c.planSettings.autoTarget);
    EXPECT_NEAR (c.planSettings.targetLufs, automatic, 0.051);

    // A louder set: its target lies within the knob, where text and pointer agree.
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("loud.wav", 30.0)));
    ASSERT_GT (c.plan->autoTargetLufs, -24.0f);
    EXPECT_NEAR (c.targetKnob.slider.getValue(), c.plan->autoTargetLufs, 0.051);
    EXPECT_DOUBLE_EQ (c.targetKnob.getShownValue(), c.targetKnob.slider.getValue());
}
