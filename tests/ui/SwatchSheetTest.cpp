// Paints the widgets of each skin onto one sheet and writes it as a PNG into the build folder,
// so a reviewer can look at every skin: buttons in their states, knobs (normal, disabled,
// bipolar), popup menu items, a card, a panel with a scroll bar, texts and the logo. Painting
// runs with JUCE's assertions logged, and the test main fails any test that raises one.
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/FlatScrollBar.h"
#include "ui/widgets/Panels.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinLogo.h"
#include "ui/widgets/SkinTextures.h"
#include "ui/widgets/TextFormat.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

namespace
{
    using trevanta::SkinPalette;

    // U+25BE, the small triangle pointing down, is made from its code point, so it does not depend
    // on how the compiler reads this file's encoding.
    const juce::String dropDown = juce::String::charToString (0x25be);

    // Calls the look and feel's two button methods directly, background first and text over it.
    // The hover and pressed states come in as arguments, so no mouse or window is needed; size,
    // text, colours, toggle and enabled state are read from the button, which must be set up
    // before the call.
    void paintButton (juce::Graphics& g, trevanta::TrevantaLookAndFeel& lookAndFeel, juce::TextButton& button,
                      juce::Point<int> at, bool highlighted, bool down)
    {
        // setOrigin is relative to the current origin, so the saved state has to put it back.
        // Without it a button at (32, 90) followed by one at (160, 90) would put the second at
        // (192, 180).
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (at);
        // The colour handed over is the off colour even for a button that is toggled on; the look
        // and feel takes the on colour from the button itself.
        lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted, down);
        lookAndFeel.drawButtonText (g, button, highlighted, down);
    }

    // Draws the knob inside the area and its caption in a strip of 16 pixels directly below it, so
    // callers must keep that strip free. An area from y = 250 with height 94 puts the caption at
    // 344 to 360.
    void paintKnob (juce::Graphics& g, trevanta::TrevantaLookAndFeel& lookAndFeel, juce::Slider& slider,
                    juce::Rectangle<int> area, const juce::String& caption)
    {
        const auto params = slider.getRotaryParameters();
        // The look and feel wants the value as a position from 0 to 1 in the slider's range, not
        // the value itself: 5 in a range of -12 to 12 becomes 17 / 24, about 0.71.
        lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      (float) slider.valueToProportionOfLength (slider.getValue()),
                                      params.startAngleRadians, params.endAngleRadians, slider);
        g.setColour (SkinPalette::textDim);
        g.setFont (trevanta::makeFont (11.0f));
        g.drawText (caption, area.withY (area.getBottom()).withHeight (16), juce::Justification::centred, true);
    }

    // Builds the whole sheet from top left to bottom right at fixed pixel positions. Anything
    // moved or enlarged here must be checked by hand against its neighbours, as no layout code
    // keeps them apart.
    juce::Image paintSheet (int skin)
    {
        // Must come before the look and feel is built, since its constructor takes its colours
        // from the palette loaded at that moment. The direct uses of SkinPalette further down read
        // the same global palette.
        trevanta::loadSkinPalette (skin);
        trevanta::TrevantaLookAndFeel lookAndFeel;

        // The image starts fully transparent, so a spot the background fill misses keeps an alpha
        // below 255, which the test can detect in the last corner.
        juce::Image sheet (juce::Image::ARGB, 1000, 460, true);
        juce::Graphics g (sheet);

        // Window background and header.
        g.setTiledImageFill (trevanta::getBackgroundTexture(), 0, 0, 1.0f);
        // Fills with the tiled texture set on the line before, not with a flat colour. Pixels of
        // the bare background may therefore differ slightly from the palette's background colour.
        g.fillAll();

        const auto logo = trevanta::getLogoForSkin();
        // The centred placement scales the logo to fit the square of 44 pixels and keeps its
        // proportions.
        g.drawImageWithin (logo, 16, 14, 44, 44, juce::RectanglePlacement::centred);
        g.setFont (trevanta::makeFont (28.0f));
        g.setColour (SkinPalette::textOnBackground);
        g.drawText ("TREVANTA!", 74, 14, 220, 30, juce::Justification::bottomLeft, true);
        g.setFont (trevanta::makeFont (11.0f));
        g.setColour (SkinPalette::accentOnBackground);
        g.drawText ("by ORVIK", 74, 44, 220, 14, juce::Justification::centredLeft, true);
        g.setColour (SkinPalette::textDimOnBackground);
        // The middle dots and the arrow are written as UTF-8 bytes and need fromUTF8: a
        // juce::String built straight from a char pointer expects plain ASCII and asserts on
        // higher bytes.
        g.drawText (trevanta::getSkinDisplayName (skin) + juce::String::fromUTF8 ("  \xc2\xb7  44.1 kHz \xc2\xb7 24-bit  \xe2\x86\x92  WAV"),
                    300, 30, 680, 20, juce::Justification::centredRight, true);

        // Buttons on a card.
        trevanta::drawCard (g, { 16.0f, 72.0f, 600.0f, 150.0f }, 8.0f);

        juce::TextButton plain ("OPEN SET"), toggled ("ORIGINAL"), disabled ("EXPORT"), accent ("WAV " + dropDown),
                         tab ("RIDE");
        // Serves only to disable one button through its parent, since a component counts as
        // enabled only when its parents are too.
        juce::Component disabledParent;
        for (auto* b : { &plain, &toggled, &disabled, &accent, &tab })
        {
            // A colour not set on the button itself is looked up in its look and feel, so this has
            // to be in place before findColour is called in paintButton.
            b->setLookAndFeel (&lookAndFeel);
            // The buttons are placed 128 pixels apart, so a width of 116 leaves gaps of 12.
            b->setSize (116, 32);
        }
        toggled.setClickingTogglesState (true);
        toggled.setToggleState (true, juce::dontSendNotification);
        toggled.setColour (juce::TextButton::buttonOnColourId, SkinPalette::original);
        disabledParent.addChildComponent (disabled);
        disabledParent.setEnabled (false);
        accent.setColour (juce::TextButton::buttonColourId, SkinPalette::accent);
        // The ordinary button text colour is chosen to stand on the card colour, so the text
        // changes along with the background.
        accent.setColour (juce::TextButton::textColourOffId, SkinPalette::textOnAccent());
        tab.setColour (juce::TextButton::buttonColourId, SkinPalette::inset);

        paintButton (g, lookAndFeel, plain, { 32, 90 }, false, false);
        paintButton (g, lookAndFeel, plain, { 160, 90 }, true, false);
        // A press is shown with both flags set, as the mouse is over a button while it holds it
        // down.
        paintButton (g, lookAndFeel, plain, { 288, 90 }, true, true);
        paintButton (g, lookAndFeel, toggled, { 416, 90 }, false, false);
        // Drawn as highlighted on purpose: a disabled button must look the same under the mouse,
        // so any brightening would show here.
        paintButton (g, lookAndFeel, disabled, { 32, 138 }, true, false);
        paintButton (g, lookAndFeel, accent, { 160, 138 }, false, false);
        paintButton (g, lookAndFeel, tab, { 288, 138 }, false, false);

        g.setFont (trevanta::makeFont (11.0f));
        g.setColour (SkinPalette::textDim);
        g.drawText ("normal / highlighted / down / on (ORIGINAL colour)", 32, 124, 520, 12, juce::Justification::centredLeft, true);
        g.drawText ("disabled / accent / tab", 32, 174, 400, 12, juce::Justification::centredLeft, true);
        g.setColour (SkinPalette::success);
        g.setFont (trevanta::makeFont (12.0f));
        g.drawText (trevanta::translateWithArg (juce::String::fromUTF8 ("\xe2\x9c\x93 Saved %1"), "Set (leveled).wav"),
                    32, 192, 560, 20, juce::Justification::centredLeft, true);

        // Knobs on a card: normal, disabled, bipolar.
        trevanta::drawCard (g, { 16.0f, 234.0f, 600.0f, 210.0f }, 8.0f);

        juce::Slider normal, off, bipolar, negative;
        for (auto* s : { &normal, &off, &bipolar, &negative })
        {
            s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            s->setLookAndFeel (&lookAndFeel);
        }
        // The range goes before the value in each of these pairs, because a slider clamps a new
        // value to its current range. With the default range of 0 to 10, a value of -8 set first
        // would end up as 0.
        normal.setRange (0.0, 1.0);
        normal.setValue (0.7);
        off.setRange (0.0, 1.0);
        off.setValue (0.4);
        off.setEnabled (false);
        bipolar.setRange (-12.0, 12.0);
        bipolar.setValue (5.0);
        // This property makes the value arc start at zero instead of at the start of the range.
        // Zero lies at 0.5 here, so the arc runs from 0.5 up to 17 / 24, about 0.71.
        bipolar.getProperties().set ("bipolar", true);
        negative.setRange (-12.0, 12.0);
        negative.setValue (-8.0);
        // The arc for a negative value runs backwards from zero: -8 lies at 4 / 24, so it covers
        // about 0.17 to 0.5.
        negative.getProperties().set ("bipolar", true);

        paintKnob (g, lookAndFeel, normal, { 40, 250, 94, 94 }, "TARGET");
        paintKnob (g, lookAndFeel, off, { 180, 250, 94, 94 }, "DISABLED");
        paintKnob (g, lookAndFeel, bipolar, { 320, 250, 94, 94 }, "BIPOLAR +5");
        paintKnob (g, lookAndFeel, negative, { 460, 250, 94, 94 }, "BIPOLAR " + trevanta::formatSigned (-8.0f, 0));

        g.setColour (SkinPalette::text);
        g.setFont (trevanta::makeFont (14.0f));
        // Reads "−23.1 LUFS   −0.8 dBTP   +3.2 dB   – LUFS": the first value is rounded to one
        // decimal, and the NaN turns into an en dash.
        g.drawText (trevanta::formatNumber (-23.06f, 1) + " LUFS   " + trevanta::formatSigned (-0.8f, 1) + " dBTP   "
                        + trevanta::formatSigned (3.2f, 1) + " dB   " + trevanta::formatNumber (std::nanf (""), 1) + " LUFS",
                    40, 370, 560, 20, juce::Justification::centredLeft, true);
        g.setColour (SkinPalette::textDim);
        // The literal is split after the first character because a hex escape takes in every hex
        // digit that follows, and the E of the next word is one.
        g.drawText (juce::String::fromUTF8 ("\xc2\xbf" "Est\xc3\xa1 lleno el disco?  SUELTA AQU\xc3\x8d  \xc2\xbd \xc2\xbc \xc3\x97 \xc3\xb1"),
                    40, 394, 560, 20, juce::Justification::centredLeft, true);
        // Reads "0:59 / 1:00:00   0:01:01": part seconds are cut off, hours appear from 3600 s on,
        // and the last call forces them.
        g.drawText (trevanta::formatTime (59.9, false) + " / " + trevanta::formatTime (3600.0, false) + "   "
                        + trevanta::formatTime (61.0, true),
                    40, 416, 560, 20, juce::Justification::centredLeft, true);

        // A popup menu: background and items (normal, ticked, highlighted, with a sub-menu, disabled).
        {
            // Restores both the origin and the narrowed clip region at the end of the block; the
            // panels drawn later would otherwise be shifted and cut off.
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (640, 72);
            g.reduceClipRegion (0, 0, 220, 150); // the menu background fills all it may
            lookAndFeel.drawPopupMenuBackground (g, 220, 150);
            // The items receive a pointer to this local colour, so it must stay in scope until the
            // last of them is drawn.
            const auto textColour = lookAndFeel.findColour (juce::PopupMenu::textColourId);
            // The flags are, in order: separator, active, highlighted, ticked, has a sub-menu. The
            // rows are stacked by hand, each starting where the one before ends: 4, 30, 56, 82 (a
            // separator 10 high), 92 and 118, which ends at 144 of the 150 pixels.
            lookAndFeel.drawPopupMenuItem (g, { 0, 4, 220, 26 }, false, true, false, false, false,
                                           trevanta::getSkinDisplayName (0), {}, nullptr, &textColour);
            lookAndFeel.drawPopupMenuItem (g, { 0, 30, 220, 26 }, false, true, true, true, false,
                                           trevanta::getSkinDisplayName (1), {}, nullptr, &textColour);
            lookAndFeel.drawPopupMenuItem (g, { 0, 56, 220, 26 }, false, true, false, false, true,
                                           "Language", {}, nullptr, &textColour);
            lookAndFeel.drawPopupMenuItem (g, { 0, 82, 220, 10 }, true, false, false, false, false, {}, {}, nullptr, nullptr);
            lookAndFeel.drawPopupMenuItem (g, { 0, 92, 220, 26 }, false, false, false, false, false,
                                           "(the encoder is missing)", {}, nullptr, &textColour);
            lookAndFeel.drawPopupMenuItem (g, { 0, 118, 220, 26 }, false, true, false, false, false,
                                           "MP3 " + dropDown, {}, nullptr, &textColour);
        }

        // An inset panel holding the flat scroll bar, idle and held.
        trevanta::drawPanel (g, { 640.0f, 240.0f, 340.0f, 96.0f }, 10.0f);
        trevanta::drawScrollBar (g, { 656, 262, 308, 10 }, 600.0, 900.0, 3600.0, false);
        // The first two numbers add up to the third here, 3600 + 20 = 3620, and the 20 is a tiny
        // part of it; the bar above has 600 + 900 = 1500 of 3600. The last argument draws this one
        // as held.
        trevanta::drawScrollBar (g, { 656, 290, 308, 10 }, 3600.0, 20.0, 3620.0, true);
        g.setColour (SkinPalette::original);
        g.setFont (trevanta::makeFont (11.0f));
        g.drawText ("BEFORE", 656, 310, 100, 16, juce::Justification::centredLeft, true);
        g.setColour (SkinPalette::accent);
        g.drawText ("AFTER", 760, 310, 100, 16, juce::Justification::centredLeft, true);
        g.setColour (SkinPalette::warning);
        g.drawText ("LIMIT", 864, 310, 100, 16, juce::Justification::centredLeft, true);

        // A small card, narrower than twice its radius (no highlight), and the grain up close.
        trevanta::drawCard (g, { 640.0f, 356.0f, 16.0f, 80.0f }, 8.0f);
        trevanta::drawCard (g, { 680.0f, 356.0f, 300.0f, 80.0f }, 8.0f);

        // A component does not own its look and feel, and JUCE asserts when one is destroyed while
        // a component still points to it. Clearing the pointers here keeps that independent of the
        // order in which the locals are declared.
        for (auto* b : { &plain, &toggled, &disabled, &accent, &tab })
            b->setLookAndFeel (nullptr);
        for (auto* s : { &normal, &off, &bipolar, &negative })
            s->setLookAndFeel (nullptr);

        // juce::Image is a handle to shared pixel data, so returning it copies no pixels.
        return sheet;
    }

    // The parameter is the skin's index, which also selects the name of the output file.
    class SwatchSheet : public testing::TestWithParam<int> {};

    // Reads the PNG back from disk and checks that copy, so the encoding and the writing are
    // tested along with the painting.
    TEST_P (SwatchSheet, PaintedAndWrittenForTheSkin)
    {
        const auto skin = GetParam();
        const auto sheet = paintSheet (skin);

        // Indexed by the skin number, so it needs one entry for each value the suite is
        // instantiated with, in the same order as the skins.
        const char* names[] = { "light", "medium", "dark" };
        const auto folder = juce::File (TREVANTA_SWATCH_FOLDER);
        // Succeeds as well when the folder already exists, so repeated runs are fine.
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (juce::String ("skin-") + names[skin] + ".png");
        // FileOutputStream appends to an existing file. The old picture would stay at the front
        // and be the one read back.
        file.deleteFile();

        {
            // The inner scope closes the stream, which flushes it, before the file is opened again
            // for reading.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            juce::PNGImageFormat png;
            ASSERT_TRUE (png.writeImageToStream (sheet, out));
        }

        const auto reread = juce::ImageFileFormat::loadFrom (file);
        // A file that cannot be decoded gives an invalid image rather than an exception, so this
        // must hold before any pixel is looked at.
        ASSERT_TRUE (reread.isValid()) << file.getFullPathName();
        EXPECT_EQ (reread.getWidth(), 1000);
        EXPECT_EQ (reread.getHeight(), 460);

        // The sheet shows the skin: its window background under the header, its card under the buttons.
        EXPECT_NEAR (reread.getPixelAt (500, 4).getHue(), trevanta::SkinPalette::background.getHue(), 0.05f);
        // The last pixel of the 1000 by 460 sheet: opaque only if the background fill reached the
        // far corner.
        EXPECT_EQ (reread.getPixelAt (999, 459).getAlpha(), 255);

        std::cout << "swatch sheet: " << file.getFullPathName() << std::endl;
    }

    INSTANTIATE_TEST_SUITE_P (Skins, SwatchSheet, testing::Values (0, 1, 2));
}
