// The knobs: their value texts, the skewed fade travel, the return to the default, the layout,
// and the value text turning dim while disabled.
#include "ui/widgets/Knob.h"
#include "ui/widgets/KnobValueTexts.h"
#include "ui/widgets/MiniKnob.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using namespace trevanta;

    const juce::String minus = juce::String::charToString (0x2212);
    const juce::String plusMinus = juce::String::charToString (0x00b1);

    // Builds an event that can be handed straight to a slider's mouse methods, with no window or
    // message loop. It counts as dragged when the position differs from downAt, so a plain press
    // must pass the same point for both.
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1,
                              juce::Point<float> downAt = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                 downAt, now, clicks, position != downAt };
    }

    // Switches the language for one test and puts the earlier one back on leaving the scope, even
    // when an ASSERT returns early. Otherwise the language would carry over into the tests that
    // run next.
    struct LanguageScope
    {
        explicit LanguageScope (UiLanguage language) : previous (setUiLanguage (language)) {}
        ~LanguageScope() { setUiLanguage (previous); }
        UiLanguage previous;
    };

    struct TextCase
    {
        const char* knob;
        std::function<juce::String (double)> text;
        double value;
        juce::String expected;
    };

    // The odd values sit on rounding edges: -23.95 shows as 24.0, 49.5 % as 50 %, and 0.5 s as 1
    // s. LIMIT and FADE read OFF for values that would otherwise round to zero, such as 0.049 dB
    // and 0.49 s.
    TEST (KnobValueTexts, EnglishTexts)
    {
        LanguageScope english (UiLanguage::English);

        const TextCase cases[] = {
            { "TARGET", targetValueText, -14.0, minus + "14.0 LUFS" },
            { "TARGET", targetValueText, -23.95, minus + "24.0 LUFS" },
            { "AMOUNT", amountValueText, 100.0, "100 %" },
            { "AMOUNT", amountValueText, 0.0, "0 %" },
            { "AMOUNT", amountValueText, 49.5, "50 %" },
            { "RANGE", rangeValueText, 6.0, plusMinus + "6.0 dB" },
            { "RANGE", rangeValueText, 1.5, plusMinus + "1.5 dB" },
            { "LIMIT", limitValueText, 0.0, "OFF" },
            { "LIMIT", limitValueText, 0.049, "OFF" },
            { "LIMIT", limitValueText, 0.1, "max 0.1 dB" },
            { "LIMIT", limitValueText, 1.0, "max 1.0 dB" },
            { "LIMIT", limitValueText, 6.0, "max 6.0 dB" },
            { "CEILING", ceilingValueText, -0.1, minus + "0.1 dBTP" },
            { "CEILING", ceilingValueText, -3.0, minus + "3.0 dBTP" },
            { "CEILING", ceilingValueText, 0.0, "0.0 dBTP" },
            { "FADE", fadeValueText, 0.0, "OFF" },
            { "FADE", fadeValueText, 0.49, "OFF" },
            { "FADE", fadeValueText, 0.5, "1 s" },
            { "FADE", fadeValueText, 15.0, "15 s" },
            { "FADE", fadeValueText, 60.0, "60 s" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (c.text (c.value), c.expected) << c.knob << " at " << c.value;
    }

    // Only the words change with the language. The number keeps its decimal point in Spanish too,
    // as in 1.0 dB.
    TEST (KnobValueTexts, TranslatedWordsFollowTheLanguage)
    {
        LanguageScope spanish (UiLanguage::Spanish);

        EXPECT_EQ (limitValueText (0.0), "NO");
        EXPECT_EQ (fadeValueText (0.0), "NO");
        EXPECT_EQ (limitValueText (1.0), juce::String::fromUTF8 ("m\xc3\xa1x. 1.0 dB"));
        EXPECT_EQ (fadeValueText (15.0), "15 s");
        // The units stay as they are.
        EXPECT_EQ (targetValueText (-14.0), minus + "14.0 LUFS");
    }

    TEST (MiniKnob, FadeTravelIsSkewedSoFifteenSecondsSitsInTheMiddle)
    {
        MiniKnob knob ("IN", 0.0, 60.0, 1.0, 0.0, fadeValueText);
        knob.setSize (120, 40);

        // The slider maps a position p to 60 * p^(1 / skew). With a skew of 0.5 that is 60 * p^2,
        // so the middle gives 60 * 0.25 = 15 s.
        EXPECT_NEAR (knob.slider.getSkewFactor(), 0.5, 1e-12);
        EXPECT_DOUBLE_EQ (knob.slider.proportionOfLengthToValue (0.5), 15.0);

        // A MiniKnob takes 200 px for its whole range: 100 px right from OFF is half-way.
        int changes = 0;
        knob.onChange = [&changes] { ++changes; };
        const juce::Point<float> start (20.0f, 20.0f);
        // The press has to come first, as the drag is measured from the point and value held at
        // that moment. The release then ends the gesture so that the next one starts afresh.
        knob.slider.mouseDown (mouseAt (knob.slider, start, juce::ModifierKeys::leftButtonModifier, 1, start));
        knob.slider.mouseDrag (mouseAt (knob.slider, start + juce::Point<float> (100.0f, 0.0f),
                                        juce::ModifierKeys::leftButtonModifier, 1, start));
        knob.slider.mouseUp (mouseAt (knob.slider, start + juce::Point<float> (100.0f, 0.0f),
                                      juce::ModifierKeys::leftButtonModifier, 1, start));

        EXPECT_DOUBLE_EQ (knob.slider.getValue(), 15.0);
        EXPECT_EQ (knob.valueToText (knob.slider.getValue()), "15 s");
        // The number of notifications during a drag is left open; what matters is that the change
        // is reported at all.
        EXPECT_GE (changes, 1);

        // Anywhere along the travel the value is a whole number of seconds.
        for (const auto pixels : { 7.0f, 37.0f, 61.0f, 133.0f, 171.0f })
        {
            // Back to 0 before each distance, because a drag starts from the current value and the
            // distances would otherwise add up. The callback isn't wanted for this reset.
            knob.slider.setValue (0.0, juce::dontSendNotification);
            knob.slider.mouseDown (mouseAt (knob.slider, start, juce::ModifierKeys::leftButtonModifier, 1, start));
            knob.slider.mouseDrag (mouseAt (knob.slider, start + juce::Point<float> (pixels, 0.0f),
                                            juce::ModifierKeys::leftButtonModifier, 1, start));
            knob.slider.mouseUp (mouseAt (knob.slider, start + juce::Point<float> (pixels, 0.0f),
                                          juce::ModifierKeys::leftButtonModifier, 1, start));
            const auto v = knob.slider.getValue();
            EXPECT_EQ (v, std::round (v)) << pixels << " px";
            // Worked out apart from the slider: the position p maps to 60 p^2, snapped to seconds.
            const auto p = pixels / 200.0;
            // For example, 61 px gives p = 0.305 and 60 * 0.093 = 5.58, which snaps to 6 s; 7 px
            // gives 0.07 and stays at 0. Both sides are whole numbers, so an exact comparison is
            // fine.
            EXPECT_EQ (v, std::floor (60.0 * p * p + 0.5)) << pixels << " px";
        }
    }

    TEST (Knob, FullRangeDragTakes220Pixels)
    {
        Knob knob ("AMOUNT", 0.0, 100.0, 1.0, 0.0, amountValueText);
        knob.setSize (80, 100);
        const juce::Point<float> start (30.0f, 40.0f);

        // Up counts like right: 110 px of mixed movement is half the range.
        const auto end = start + juce::Point<float> (60.0f, -50.0f);
        // The move is 60 px right and 50 px up, y being negative upwards. Together that makes 110
        // of the 220 px, so the value goes from 0 to 50.
        knob.slider.mouseDown (mouseAt (knob.slider, start, juce::ModifierKeys::leftButtonModifier, 1, start));
        knob.slider.mouseDrag (mouseAt (knob.slider, end, juce::ModifierKeys::leftButtonModifier, 1, start));
        knob.slider.mouseUp (mouseAt (knob.slider, end, juce::ModifierKeys::leftButtonModifier, 1, start));

        EXPECT_DOUBLE_EQ (knob.slider.getValue(), 50.0);
        EXPECT_FALSE (knob.slider.getWantsKeyboardFocus());
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    }

    // The counter is checked after each gesture, so a second notification from the same gesture
    // would show. The alt-click consists of a press and a release, yet may add only one.
    TEST (Knob, DoubleClickAndAltClickReturnToTheDefaultAndNotifyOnce)
    {
        Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, targetValueText);
        knob.setSize (80, 100);
        int changes = 0;
        knob.onChange = [&changes] { ++changes; };

        // A value set from outside without notification calls nothing.
        knob.slider.setValue (-20.0, juce::dontSendNotification);
        EXPECT_EQ (changes, 0);

        const juce::Point<float> at (40.0f, 30.0f);
        knob.slider.mouseDoubleClick (mouseAt (knob.slider, at, juce::ModifierKeys::leftButtonModifier, 2, at));
        EXPECT_DOUBLE_EQ (knob.slider.getValue(), -14.0);
        EXPECT_EQ (changes, 1);

        // The value is moved away from the default again. A slider already at -14 would report no
        // change, and the alt-click would have nothing to prove.
        knob.slider.setValue (-8.5, juce::dontSendNotification);
        const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        knob.slider.mouseDown (mouseAt (knob.slider, at, altClick, 1, at));
        knob.slider.mouseUp (mouseAt (knob.slider, at, altClick, 1, at));
        EXPECT_DOUBLE_EQ (knob.slider.getValue(), -14.0);
        EXPECT_EQ (changes, 2);
    }

    TEST (MiniKnob, DoubleClickReturnsToTheDefault)
    {
        MiniKnob knob ("OUT", 0.0, 60.0, 1.0, 0.0, fadeValueText);
        knob.setSize (120, 40);
        int changes = 0;
        knob.onChange = [&changes] { ++changes; };

        knob.slider.setValue (42.0, juce::dontSendNotification);
        const juce::Point<float> at (20.0f, 20.0f);
        knob.slider.mouseDoubleClick (mouseAt (knob.slider, at, juce::ModifierKeys::leftButtonModifier, 2, at));

        EXPECT_DOUBLE_EQ (knob.slider.getValue(), 0.0);
        EXPECT_EQ (changes, 1);
    }

    // Checks how the height is shared out: the caption takes its band first, then the value, and
    // the slider gets the rest. At 80 x 100 that leaves 100 - 16 - 18 = 66 px, centred at (80 -
    // 66) / 2 = 7. With no room left, the slider becomes an empty rectangle at the middle, x = 40.
    TEST (Knob, SliderLayout)
    {
        struct Case { int w, h; juce::Rectangle<int> expected; };
        const Case cases[] = {
            { 80, 100, { 7, 16, 66, 66 } },  // caption 16, value 18, slider 66 square, centred
            { 40, 100, { 0, 16, 40, 66 } },  // narrower than tall: full width
            { 81, 100, { 7, 16, 66, 66 } },  // (81 - 66) / 2 rounds down
            { 80, 30, { 40, 16, 0, 0 } },    // caption 16, value 14: nothing left for the slider
            { 80, 10, { 40, 10, 0, 0 } },    // only the caption band
        };

        for (const auto& c : cases)
        {
            Knob knob ("RANGE", 1.0, 12.0, 0.5, 6.0, rangeValueText);
            knob.setSize (c.w, c.h);
            EXPECT_EQ (knob.slider.getBounds(), c.expected) << c.w << " x " << c.h;
        }

        // A MiniKnob has its slider at the left edge over the full height. It is as wide as it is
        // high, unless the whole component is narrower, as with 30 x 40.
        MiniKnob wide ("IN", 0.0, 60.0, 1.0, 0.0, fadeValueText);
        wide.setSize (120, 40);
        EXPECT_EQ (wide.slider.getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
        wide.setSize (30, 40);
        EXPECT_EQ (wide.slider.getBounds(), juce::Rectangle<int> (0, 0, 30, 40));
    }

    TEST (Knob, RotaryArcAndRange)
    {
        Knob knob ("CEILING", -3.0, 0.0, 0.1, -0.1, ceilingValueText);
        const auto params = knob.slider.getRotaryParameters();

        // JUCE measures these angles clockwise from the top. The arc therefore runs from 225
        // degrees at the lower left over the top to 495, which is 135 at the lower right: 270
        // degrees with the gap at the bottom.
        EXPECT_FLOAT_EQ (params.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
        EXPECT_FLOAT_EQ (params.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
        EXPECT_TRUE (params.stopAtEnd);
        // The snapped value is the minimum plus a multiple of 0.1, which floating point can't hold
        // exactly, hence the small tolerance.
        EXPECT_NEAR (knob.slider.getValue(), -0.1, 1e-9); // snapped from the minimum in steps of 0.1
        EXPECT_DOUBLE_EQ (knob.slider.getInterval(), 0.1);
        EXPECT_EQ (knob.label, "CEILING");
        EXPECT_TRUE (knob.slider.isVisible());
        EXPECT_EQ (knob.slider.getParentComponent(), &knob);
    }

    /** Pixels of the area within a small distance of the colour. */
    int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Each channel must be close on its own. The blended edge pixels of a letter
                // mostly fall outside the tolerance, so the count stands for its solid strokes.
                if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                    && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                    ++count;
            }
        return count;
    }

    // Paints the component with its children into an image of its own size, so areas are given in
    // the component's coordinates. The background is filled first, since the component may leave
    // parts unpainted and the letters' edges blend with what lies beneath. The component needs its
    // size beforehand.
    juce::Image paintOnBackground (juce::Component& component)
    {
        juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (SkinPalette::background);
        component.paintEntireComponent (g, false);
        return image;
    }

    // The parameter is the number handed to loadSkinPalette, so each of these tests runs once for
    // every skin listed at the end.
    class KnobDisabledText : public testing::TestWithParam<int> {};

    TEST_P (KnobDisabledText, ValueTurnsDimWhileTheCaptionStaysDim)
    {
        loadSkinPalette (GetParam());
        TrevantaLookAndFeel lookAndFeel;
        // The pixel counts can only tell the two colours apart if they differ enough. A brightness
        // gap of 0.08 is about 20 of 255 steps in the strongest channel, more than the tolerance
        // of 12, so solid dim text never counts as normal text.
        ASSERT_GT (std::abs (SkinPalette::text.getBrightness() - SkinPalette::textDim.getBrightness()), 0.08f);

        juce::Component parent;
        Knob knob ("LIMIT", 0.0, 6.0, 0.1, 1.0, limitValueText);
        knob.setLookAndFeel (&lookAndFeel);
        parent.addAndMakeVisible (knob);
        knob.setBounds (0, 0, 100, 110);

        const juce::Rectangle<int> captionBand (0, 0, 100, 16);
        // The value band is the bottom 18 px of the 110 px height, so it starts at 110 - 18 = 92.
        const juce::Rectangle<int> valueBand (0, 92, 100, 18);

        const auto enabled = paintOnBackground (knob);
        // A component counts as disabled as soon as a parent is, so the knob's own flag stays
        // untouched here. The enabled picture has to be taken before this.
        parent.setEnabled (false); // disabled through its parent
        const auto disabled = paintOnBackground (knob);

        // Exact counts would depend on how the font is rendered, so a handful of pixels is enough
        // to show that a colour is there. Its absence, though, must be complete.
        EXPECT_GT (pixelsNear (enabled, valueBand, SkinPalette::text), 5);
        EXPECT_EQ (pixelsNear (disabled, valueBand, SkinPalette::text), 0);
        EXPECT_GT (pixelsNear (disabled, valueBand, SkinPalette::textDim), 5);

        for (const auto* image : { &enabled, &disabled })
        {
            EXPECT_GT (pixelsNear (*image, captionBand, SkinPalette::textDim), 5);
            EXPECT_EQ (pixelsNear (*image, captionBand, SkinPalette::text), 0);
        }

        // JUCE wants no component to be using a look-and-feel when that is destroyed, so the knob
        // lets go of it while both still exist.
        knob.setLookAndFeel (nullptr);
    }

    TEST_P (KnobDisabledText, MiniKnobValueTurnsDim)
    {
        loadSkinPalette (GetParam());
        TrevantaLookAndFeel lookAndFeel;

        MiniKnob knob ("IN", 0.0, 60.0, 1.0, 15.0, fadeValueText);
        knob.setLookAndFeel (&lookAndFeel);
        knob.setBounds (0, 0, 110, 40);

        // The lower half of the 40 px height, starting 4 px to the right of the 40 px wide slider
        // and reaching the right edge: 110 - 44 = 66.
        const juce::Rectangle<int> valueRow (44, 20, 66, 20);
        const auto enabled = paintOnBackground (knob);
        // Here only the slider is disabled while the MiniKnob around it stays enabled, so the
        // colour of the value has to follow the slider's state.
        knob.slider.setEnabled (false); // the slider itself
        const auto disabled = paintOnBackground (knob);

        EXPECT_GT (pixelsNear (enabled, valueRow, SkinPalette::text), 3);
        EXPECT_EQ (pixelsNear (disabled, valueRow, SkinPalette::text), 0);
        EXPECT_GT (pixelsNear (disabled, valueRow, SkinPalette::textDim), 3);

        knob.setLookAndFeel (nullptr);
    }

    // Paints the same knob before and after the switch and compares the pictures by area. This
    // shows that the words are looked up while painting and not stored when the knob is made.
    TEST (Knob, CaptionAndValueFollowALanguageSwitchAtTheNextPaint)
    {
        loadSkinPalette (1);
        TrevantaLookAndFeel lookAndFeel;
        LanguageScope english (UiLanguage::English);

        Knob knob ("LIMIT", 0.0, 6.0, 0.1, 1.0, limitValueText);
        knob.setLookAndFeel (&lookAndFeel);
        knob.setBounds (0, 0, 100, 110);

        const auto before = paintOnBackground (knob);
        // The scope above still puts back the language that was set before the test, not English.
        setUiLanguage (UiLanguage::Spanish); // nothing is told to the knob
        const auto after = paintOnBackground (knob);

        // True as soon as one pixel in the area differs. An exact comparison works because skin,
        // size and value are the same in both pictures.
        const auto differs = [&before, &after] (juce::Rectangle<int> area)
        {
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                        return true;
            return false;
        };

        EXPECT_TRUE (differs ({ 0, 0, 100, 16 }));   // LIMIT -> LÍMITE
        EXPECT_TRUE (differs ({ 0, 92, 100, 18 }));  // max -> máx.
        EXPECT_FALSE (differs ({ 0, 16, 100, 76 })); // the knob itself is the same
        // The label keeps the English text it was made with; only what is painted gets translated.
        EXPECT_EQ (knob.label, "LIMIT");

        knob.setLookAndFeel (nullptr);
    }

    INSTANTIATE_TEST_SUITE_P (Skins, KnobDisabledText, testing::Values (0, 1, 2));
}
