// The play button: the play triangle or the pause bars, and the disc's colour by state.
#include "ui/widgets/PlayButton.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

namespace
{
    using namespace trevanta;

    juce::Image paintButton (PlayButton& button, bool highlighted = false, bool down = false)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        button.paintButton (g, highlighted, down);
        return image;
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected)
    {
        const auto p = image.getPixelAt (x, y);
        if (near (p, expected))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << p.toDisplayString (true)
                                             << ", expected " << expected.toDisplayString (true);
    }

    class PlayButtonPixels : public testing::TestWithParam<int> {};

    // At 40 x 40 the disc spans 1 … 39, its centre is (20, 20) and the unit s is 7.6 px: the pause
    // bars cover x 12.8 … 18.1 and 21.9 … 27.2 over y 12.4 … 27.6; the triangle runs from
    // x 14.7 to 29.1, its upper edge passing y 14.7 at x 20.
    TEST_P (PlayButtonPixels, PauseBarsWhilePlayingAndTheTriangleOtherwise)
    {
        loadSkinPalette (GetParam());
        PlayButton button;
        button.setSize (40, 40);
        EXPECT_EQ (button.getName(), "Play");
        EXPECT_FALSE (button.playing);

        const auto disc = SkinPalette::accent;
        const auto symbol = disc.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 217));

        const auto stopped = paintButton (button);
        EXPECT_TRUE (pixelIs (stopped, 20, 20, symbol));
        EXPECT_TRUE (pixelIs (stopped, 25, 20, symbol));
        EXPECT_TRUE (pixelIs (stopped, 12, 20, disc));  // left of the triangle
        EXPECT_TRUE (pixelIs (stopped, 20, 10, disc));  // above its upper edge

        button.playing = true;
        const auto playing = paintButton (button);
        EXPECT_TRUE (pixelIs (playing, 15, 20, symbol)); // left bar
        EXPECT_TRUE (pixelIs (playing, 25, 20, symbol)); // right bar
        EXPECT_TRUE (pixelIs (playing, 20, 20, disc));   // the gap between them
        EXPECT_TRUE (pixelIs (playing, 15, 10, disc));   // above the bars
        EXPECT_TRUE (pixelIs (playing, 25, 29, disc));   // below the bars
        EXPECT_TRUE (pixelIs (playing, 28, 20, disc));   // right of the right bar, where the triangle was

        // Outside the disc nothing is painted.
        EXPECT_EQ (playing.getPixelAt (0, 0).getAlpha(), 0);
    }

    TEST_P (PlayButtonPixels, DiscColourByState)
    {
        loadSkinPalette (GetParam());
        PlayButton button;
        button.setSize (40, 40);

        EXPECT_TRUE (pixelIs (paintButton (button, true, false), 8, 20, SkinPalette::accent.brighter (0.1f)));
        EXPECT_TRUE (pixelIs (paintButton (button, true, true), 8, 20, SkinPalette::accent.darker (0.15f)));

        // Disabled through a parent: the border colour, whatever the mouse does.
        juce::Component parent;
        parent.addAndMakeVisible (button);
        parent.setEnabled (false);
        EXPECT_TRUE (pixelIs (paintButton (button, true, true), 8, 20, SkinPalette::border));
    }

    INSTANTIATE_TEST_SUITE_P (Skins, PlayButtonPixels, testing::Values (0, 1, 2));

    TEST (PlayButton, TinyOrEmptyButtonPaintsWithoutFault)
    {
        loadSkinPalette (1);
        for (const auto size : { 0, 1, 2, 3 })
        {
            PlayButton button;
            button.setSize (size, size);
            button.playing = size % 2 == 0;
            juce::Image image (juce::Image::ARGB, 4, 4, true);
            juce::Graphics g (image);
            button.paintButton (g, false, false);
        }
    }
}
