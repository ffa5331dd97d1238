/*
 * Calls the look and feel's font and drawing methods directly and checks the returned fonts, the
 * colours stored for JUCE's ids and single pixels of images in memory, so no window is opened. The
 * palette is global: each test loads a skin before it builds a look and feel, and the expected
 * colours are read from that same palette. The paint helpers draw at fixed offsets into
 * transparent images, and the pixel positions in the tests are worked out from those offsets, so
 * the two must be changed together.
 */
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using trevanta::SkinPalette;

    struct ColourIdCase
    {
        int id;
        int expectedIdValue; // the id's number, as JUCE 7 defines it
        // A function instead of a colour, because the table is built once, before a test has
        // loaded its skin. Each call reads the palette as it is at that moment.
        std::function<juce::Colour()> role;
        const char* name;
    };

    // One row for each id the look and feel must set. The alpha of 217 for the menu highlight is
    // about 85 % of 255, so the menu's background shows through a little.
    const ColourIdCase colourIds[] = {
        { juce::ResizableWindow::backgroundColourId, 0x1005700, [] { return SkinPalette::background; }, "window background" },
        { juce::PopupMenu::backgroundColourId, 0x1000700, [] { return SkinPalette::card; }, "menu background" },
        { juce::PopupMenu::textColourId, 0x1000600, [] { return SkinPalette::text; }, "menu text" },
        { juce::PopupMenu::headerTextColourId, 0x1000601, [] { return SkinPalette::textDim; }, "menu header" },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x1000900, [] { return SkinPalette::accent.withAlpha ((juce::uint8) 217); }, "menu highlight" },
        { juce::PopupMenu::highlightedTextColourId, 0x1000800, [] { return SkinPalette::textOnAccent(); }, "menu highlighted text" },
        { juce::TextButton::buttonColourId, 0x1000100, [] { return SkinPalette::card; }, "button" },
        { juce::TextButton::buttonOnColourId, 0x1000101, [] { return SkinPalette::accent; }, "button on" },
        { juce::TextButton::textColourOffId, 0x1000102, [] { return SkinPalette::text; }, "button text" },
        { juce::TextButton::textColourOnId, 0x1000103, [] { return SkinPalette::textOnAccent(); }, "button text on" },
        { juce::Slider::rotarySliderFillColourId, 0x1001311, [] { return SkinPalette::accent; }, "knob fill" },
        { juce::AlertWindow::backgroundColourId, 0x1001800, [] { return SkinPalette::card; }, "alert background" },
        { juce::AlertWindow::textColourId, 0x1001810, [] { return SkinPalette::text; }, "alert text" },
        { juce::AlertWindow::outlineColourId, 0x1001820, [] { return SkinPalette::border; }, "alert outline" },
        { juce::ComboBox::backgroundColourId, 0x1000b00, [] { return SkinPalette::inset; }, "combo background" },
        { juce::ComboBox::textColourId, 0x1000a00, [] { return SkinPalette::text; }, "combo text" },
        { juce::ComboBox::outlineColourId, 0x1000c00, [] { return SkinPalette::border; }, "combo outline" },
        { juce::ListBox::backgroundColourId, 0x1002800, [] { return SkinPalette::inset; }, "list background" },
        { juce::Label::textColourId, 0x1000281, [] { return SkinPalette::text; }, "label text" },
        { juce::ToggleButton::textColourId, 0x1006501, [] { return SkinPalette::text; }, "toggle text" },
        { juce::ToggleButton::tickColourId, 0x1006502, [] { return SkinPalette::accent; }, "toggle tick" },
        { juce::ScrollBar::thumbColourId, 0x1000400, [] { return SkinPalette::border; }, "scroll bar thumb" },
        { juce::TooltipWindow::backgroundColourId, 0x1001b00, [] { return SkinPalette::card; }, "tooltip background" },
        { juce::TooltipWindow::textColourId, 0x1001c00, [] { return SkinPalette::text; }, "tooltip text" },
        { juce::TooltipWindow::outlineColourId, 0x1001c10, [] { return SkinPalette::border; }, "tooltip outline" },
    };

    class LookAndFeelForEachSkin : public testing::TestWithParam<int> {};

    TEST_P (LookAndFeelForEachSkin, ColourIdsFollowTheSkin)
    {
        // Built in another skin, then switched: applySkinColours must take the new palette.
        trevanta::loadSkinPalette ((GetParam() + 1) % 3);
        trevanta::TrevantaLookAndFeel lookAndFeel;

        // A JUCE look and feel stores its own colour for each id, so loading a palette alone does
        // not change them; applySkinColours has to copy the new ones in.
        trevanta::loadSkinPalette (GetParam());
        lookAndFeel.applySkinColours();

        for (const auto& c : colourIds)
        {
            EXPECT_EQ (c.id, c.expectedIdValue) << c.name;
            // Checked apart from the value: for an id that was never set findColour falls back to
            // black, which could be mistaken for a palette colour.
            EXPECT_TRUE (lookAndFeel.isColourSpecified (c.id)) << c.name;
            EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.role().getARGB()) << c.name << " in skin " << GetParam();
        }

        // A freshly built look and feel agrees.
        trevanta::TrevantaLookAndFeel fresh;
        // Construction and a later applySkinColours must end in the same colours, or a skin
        // switched at run time would look different from one loaded at the start.
        for (const auto& c : colourIds)
            EXPECT_EQ (fresh.findColour (c.id), lookAndFeel.findColour (c.id)) << c.name;
    }

    INSTANTIATE_TEST_SUITE_P (Skins, LookAndFeelForEachSkin, testing::Values (0, 1, 2));

    TEST (LookAndFeel, FontsAreTheDisplayFontAtTheirHeights)
    {
        trevanta::loadSkinPalette (1);
        trevanta::TrevantaLookAndFeel lookAndFeel;
        const auto typeface = trevanta::getDisplayTypeface();

        EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (12.0f)), typeface) << "default sans-serif";

        juce::TextButton button ("B");
        juce::ComboBox box;
        juce::Label label ("l", "text");
        // An unusual height, so the label's row below shows that its own height is kept while the
        // typeface is the display one.
        label.setFont (juce::Font (19.0f));

        // The button font is 0.42 of the button's height with a ceiling of 13: a height of 24
        // gives 10.08, while 40 would give 16.8 and is held at 13.
        const std::pair<juce::Font, float> fonts[] = {
            { lookAndFeel.getTextButtonFont (button, 24), 24.0f * 0.42f },
            { lookAndFeel.getTextButtonFont (button, 40), 13.0f },
            { lookAndFeel.getAlertWindowTitleFont(), 17.0f },
            { lookAndFeel.getAlertWindowMessageFont(), 14.0f },
            { lookAndFeel.getPopupMenuFont(), 14.0f },
            { lookAndFeel.getComboBoxFont (box), 13.0f },
            { lookAndFeel.getLabelFont (label), 19.0f },
        };

        for (const auto& [font, height] : fonts)
        {
            EXPECT_FLOAT_EQ (font.getHeight(), height);
            // Compares pointers, so the fonts must share the one display typeface object and not
            // merely have its name.
            EXPECT_EQ (font.getTypefacePtr(), typeface);
        }
    }

    // --- Buttons ---------------------------------------------------------------------------

    juce::Image paintButton (trevanta::TrevantaLookAndFeel& lookAndFeel, juce::TextButton& button,
                             juce::Colour colour, bool highlighted, bool down)
    {
        // The 120 by 30 button of the tests starts at (10, 10), which leaves a margin of 10 pixels
        // on every side where a shadow can show. Pixel (70, 25) of the image is therefore (60, 15)
        // of the button, its centre.
        juce::Image image (juce::Image::ARGB, 140, 50, true);
        juce::Graphics g (image);
        g.setOrigin (10, 10);
        lookAndFeel.drawButtonBackground (g, button, colour, highlighted, down);
        return image;
    }

    TEST (LookAndFeel, DisabledButtonIsHalfAlphaAndNeverBrightened)
    {
        trevanta::loadSkinPalette (2);
        trevanta::TrevantaLookAndFeel lookAndFeel;

        juce::Component parent;
        juce::TextButton button ("X");
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 120, 30);
        // The button's own flag stays enabled, so the look and feel must ask for the effective
        // state, which includes the parents.
        parent.setEnabled (false); // disabled through its parent

        const juce::Colour colour (0xff3070c0);
        const auto plain = paintButton (lookAndFeel, button, colour, false, false);
        const auto hover = paintButton (lookAndFeel, button, colour, true, false);
        // Hover and press together are what would normally brighten the body most, so this image
        // shows whether the disabled state suppresses both.
        const auto down = paintButton (lookAndFeel, button, colour, true, true);

        // Pressed, the body casts no shadow, so its centre shows the body alone: the colour at
        // half alpha, not brightened: just the body's own gradient.
        const auto body = down.getPixelAt (70, 25);
        // The body fades from slightly brighter at the top to slightly darker at the bottom. Image
        // row 25 is row 15 of the button, whose rows run from 0 to 29, hence 15 / 29 of the way.
        const auto unbrightened = colour.brighter (0.06f).interpolatedWith (colour.darker (0.08f), 15.0f / 29.0f);
        EXPECT_NEAR (body.getAlpha(), 128, 2);
        EXPECT_NEAR (body.getRed(), unbrightened.getRed(), 3);
        EXPECT_NEAR (body.getGreen(), unbrightened.getGreen(), 3);
        EXPECT_NEAR (body.getBlue(), unbrightened.getBlue(), 3);

        // Hovering changes nothing of the body either (the shadow shows through both alike).
        EXPECT_EQ (hover.getPixelAt (70, 25), plain.getPixelAt (70, 25));
        EXPECT_EQ (hover.getPixelAt (70, 20), plain.getPixelAt (70, 20));

        // The same press on the enabled button must be brighter and opaque, which shows that the
        // results above come from the disabled state and not from the chosen colour.
        parent.setEnabled (true);
        const auto enabledDown = paintButton (lookAndFeel, button, colour, true, true);
        EXPECT_GT (enabledDown.getPixelAt (70, 25).getBrightness(), colour.getBrightness());
        EXPECT_EQ (enabledDown.getPixelAt (70, 25).getAlpha(), 255);
    }

    TEST (LookAndFeel, ToggledOnButtonUsesItsOnColourWithoutShadow)
    {
        trevanta::loadSkinPalette (0);
        trevanta::TrevantaLookAndFeel lookAndFeel;

        juce::TextButton button ("ON");
        button.setBounds (0, 0, 120, 30);
        // An orange and a blue, far apart in hue, so a single pixel tells which of the two was
        // used for the body.
        const juce::Colour onColour (0xffee7518), passed (0xff2040ff);
        button.setColour (juce::TextButton::buttonOnColourId, onColour);

        const auto off = paintButton (lookAndFeel, button, passed, false, false);
        button.setToggleState (true, juce::dontSendNotification);
        // The same base colour is passed as for the off button; only the toggle state has changed,
        // so the look and feel has to fetch the on colour by itself.
        const auto on = paintButton (lookAndFeel, button, passed, false, false);

        const auto centre = on.getPixelAt (70, 25);
        // Compares hues because the body's gradient changes the brightness but hardly the hue.
        EXPECT_NEAR (centre.getHue(), onColour.getHue(), 0.02f);
        EXPECT_NEAR (off.getPixelAt (70, 25).getHue(), passed.getHue(), 0.02f);

        // The off button casts a shadow under its body; the on button none.
        EXPECT_GT (off.getPixelAt (70, 41).getAlpha(), 0);
        // The body covers rows 10 to 39, so anything painted in row 41 can only be shadow.
        EXPECT_EQ (on.getPixelAt (70, 41).getAlpha(), 0);

        // The left edge of the body is exactly one outline pixel: the on colour brightened
        // for the on button, the border for the off one.
        const auto expectColour = [] (juce::Colour actual, juce::Colour expected, const char* what)
        {
            EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << what;
            EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << what;
            EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << what;
        };
        expectColour (on.getPixelAt (10, 25), onColour.brighter (0.3f), "on outline");
        expectColour (off.getPixelAt (10, 25), SkinPalette::border, "off outline");
    }

    // --- Knob ------------------------------------------------------------------------------

    struct Knob
    {
        juce::Image image;
        // Where the arc is expected, in pixels of the image. The angles are in radians, clockwise
        // from the top, as JUCE's sliders use them.
        float cx, cy, radius, start, end;
    };

    // Works out the arc's geometry on its own instead of asking the look and feel, so these
    // numbers must be changed together with the drawing code. The 108 pixels less 4 on each side
    // leave 100, which gives a centre at 54 and a radius of 50 - 3 = 47.
    Knob paintKnob (trevanta::TrevantaLookAndFeel& lookAndFeel, juce::Slider& slider)
    {
        Knob k;
        k.image = juce::Image (juce::Image::ARGB, 108, 108, true);
        // From 216 to 504 degrees: a sweep of 288 degrees that is symmetric about the top and
        // leaves a gap of 72 degrees at the bottom.
        k.start = juce::MathConstants<float>::pi * 1.2f;
        k.end = juce::MathConstants<float>::pi * 2.8f;
        k.cx = 4.0f + 100.0f / 2.0f;
        k.cy = k.cx;
        k.radius = 50.0f - 3.0f;

        juce::Graphics g (k.image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 108, 108, (float) slider.valueToProportionOfLength (slider.getValue()),
                                      k.start, k.end, slider);
        return k;
    }

    // Sine goes with x and the subtracted cosine with y, because the angle starts at the top and y
    // grows downwards. The 0.5 turns a position into a pixel index, as pixel 6 covers 6.0 to 7.0
    // and has its centre at 6.5.
    juce::Colour pixelOnArc (const Knob& k, float angle)
    {
        return k.image.getPixelAt (juce::roundToInt (k.cx + k.radius * std::sin (angle) - 0.5f),
                                   juce::roundToInt (k.cy - k.radius * std::cos (angle) - 0.5f));
    }

    TEST (LookAndFeel, DisabledKnobKeepsItsGeometry)
    {
        trevanta::loadSkinPalette (1);
        trevanta::TrevantaLookAndFeel lookAndFeel;

        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.75);

        const auto enabled = paintKnob (lookAndFeel, slider);
        slider.setEnabled (false);
        const auto disabled = paintKnob (lookAndFeel, slider);
        slider.setLookAndFeel (nullptr);

        // Counts pixels painted in one image and left empty in the other. Disabling may change
        // colours but not which pixels are covered, so the knob keeps its shape and size.
        int differingCoverage = 0;
        for (int y = 0; y < 108; ++y)
            for (int x = 0; x < 108; ++x)
                differingCoverage += (enabled.image.getPixelAt (x, y).getAlpha() == 0) != (disabled.image.getPixelAt (x, y).getAlpha() == 0);

        EXPECT_EQ (differingCoverage, 0);

        // The value arc fades towards the track; the pointer turns textDim.
        const auto angle = enabled.start + 0.3f * (enabled.end - enabled.start);
        // The expected colour is the accent at 35 % strength laid over the track. The sample lies
        // at 0.3 of the sweep, well inside the arc, which reaches 0.75.
        const auto faded = SkinPalette::knobTrack.overlaidWith (SkinPalette::accent.withMultipliedAlpha (0.35f));
        const auto arcPixel = pixelOnArc (disabled, angle);
        EXPECT_NEAR (arcPixel.getRed(), faded.getRed(), 4);
        EXPECT_NEAR (arcPixel.getGreen(), faded.getGreen(), 4);
        EXPECT_NEAR (pixelOnArc (enabled, angle).getRed(), SkinPalette::accent.getRed(), 4);

        const auto pointerAngle = enabled.start + 0.75f * (enabled.end - enabled.start);
        // The body ends 7 pixels inside the arc, at 40, and the sample is taken 8 further in, 32
        // from the centre along the direction of the value. It must hit the pointer's solid part,
        // because the colours are compared exactly.
        const auto bodyRadius = enabled.radius - 7.0f;
        const auto px = juce::roundToInt (enabled.cx + (bodyRadius - 8.0f) * std::sin (pointerAngle) - 0.5f);
        const auto py = juce::roundToInt (enabled.cy - (bodyRadius - 8.0f) * std::cos (pointerAngle) - 0.5f);
        EXPECT_EQ (enabled.image.getPixelAt (px, py), SkinPalette::knobPointer);
        EXPECT_EQ (disabled.image.getPixelAt (px, py), SkinPalette::textDim);
    }

    TEST (LookAndFeel, BipolarKnobArcStartsAtZero)
    {
        trevanta::loadSkinPalette (0);
        trevanta::TrevantaLookAndFeel lookAndFeel;

        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (-12.0, 12.0);
        slider.setValue (6.0);

        // Without the property the arc starts at the beginning of the range even though the range
        // crosses zero, so this image is the reference for the one with it.
        const auto unipolar = paintKnob (lookAndFeel, slider);
        slider.getProperties().set ("bipolar", true);
        const auto bipolar = paintKnob (lookAndFeel, slider);

        // Turns a position in the range into an angle. The angles are the same for every knob
        // painted here, so it serves all the images. Zero lies at 0.5 and the value 6 at 18 / 24 =
        // 0.75.
        const auto at = [&] (float proportion) { return bipolar.start + proportion * (bipolar.end - bipolar.start); };

        // Near the start: value colour without "bipolar", the bare track with it.
        EXPECT_EQ (pixelOnArc (unipolar, at (0.2f)), SkinPalette::accent);
        EXPECT_EQ (pixelOnArc (bipolar, at (0.2f)), SkinPalette::knobTrack);

        // Between zero (the middle) and the value both show the value colour; past it, the track.
        EXPECT_EQ (pixelOnArc (bipolar, at (0.62f)), SkinPalette::accent);
        EXPECT_EQ (pixelOnArc (bipolar, at (0.9f)), SkinPalette::knobTrack);

        // A negative value runs from zero downwards.
        slider.setValue (-6.0);
        // -6 lies at 6 / 24 = 0.25, so the arc covers 0.25 to 0.5: the sample at 0.38 is inside
        // it, and those at 0.1 and 0.62 are on either side.
        const auto negative = paintKnob (lookAndFeel, slider);
        EXPECT_EQ (pixelOnArc (negative, at (0.38f)), SkinPalette::accent);
        EXPECT_EQ (pixelOnArc (negative, at (0.1f)), SkinPalette::knobTrack);
        EXPECT_EQ (pixelOnArc (negative, at (0.62f)), SkinPalette::knobTrack);

        // With a range that does not cross zero the property changes nothing.
        slider.setRange (0.0, 10.0);
        // The property is still set, but the range now begins at zero. The value lies at 0.5 and
        // the arc runs up to it from the start, so the sample at 0.2 is covered.
        slider.setValue (5.0);
        EXPECT_EQ (pixelOnArc (paintKnob (lookAndFeel, slider), at (0.2f)), SkinPalette::accent);
        slider.setLookAndFeel (nullptr);
    }

    TEST (LookAndFeel, SmallKnobsStayInsideTheirBounds)
    {
        trevanta::loadSkinPalette (2);
        trevanta::TrevantaLookAndFeel lookAndFeel;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);

        // By the radius worked out below, 0, 5 and 13 leave no arc (-3, -3 and -0.5), while 20
        // gives 3 and 30 gives 8. For 20 the body, 7 pixels smaller in radius, has no room.
        for (const auto size : { 0, 5, 13, 20, 30 })
        {
            juce::Image image (juce::Image::ARGB, 40, 40, true);
            {
                juce::Graphics g (image);
                // The margin around the knob makes a stroke outside its bounds visible instead of
                // clipping it; the largest, 30, covers 5 to 35 of the 40 pixels.
                g.setOrigin (5, 5);
                lookAndFeel.drawRotarySlider (g, 0, 0, size, size, 0.5f, 3.77f, 8.8f, slider);
            }

            // Nothing is drawn when there is no room for the arc; otherwise everything stays
            // close around the arc (its stroke and the body's shadow), even where there is no room for the body.
            const auto centre = 5.0f + (float) size / 2.0f;
            // The same insets as in paintKnob: 4 pixels on each side, then 3 off the radius. The
            // clamp to 0 keeps tiny sizes from giving a negative width, so a size without room
            // ends at -3.
            const auto radius = (float) juce::jmax (size - 8, 0) / 2.0f - 3.0f;

            for (int y = 0; y < 40; ++y)
            {
                for (int x = 0; x < 40; ++x)
                {
                    if (image.getPixelAt (x, y).getAlpha() == 0)
                        continue;

                    // Reached only for a painted pixel, so a size with no room for an arc fails at
                    // the first pixel drawn.
                    ASSERT_GT (radius, 0.0f) << "drawn at size " << size;
                    // Measured from the centre of the pixel, hence the 0.5 added to both
                    // coordinates.
                    const auto distance = std::hypot ((float) x + 0.5f - centre, (float) y + 0.5f - centre);
                    EXPECT_LT (distance, radius + 6.0f) << "size " << size << " at " << x << ", " << y;
                }
            }
        }
    }
}
