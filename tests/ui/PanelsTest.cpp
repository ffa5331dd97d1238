#include "ui/widgets/Panels.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

namespace
{
    using trevanta::SkinPalette;

    juce::Image paint (int w, int h, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        draw (g);
        return image;
    }

    /** The mean colour of a block, which evens out the card's grain. */
    juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> block)
    {
        double r = 0, g = 0, b = 0, a = 0;
        for (int y = block.getY(); y < block.getBottom(); ++y)
        {
            for (int x = block.getX(); x < block.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed(); g += c.getGreen(); b += c.getBlue(); a += c.getAlpha();
            }
        }

        const auto n = (double) (block.getWidth() * block.getHeight());
        return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                             (juce::uint8) juce::roundToInt (b / n), (juce::uint8) juce::roundToInt (a / n));
    }

    void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
        EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << what;
    }

    class PanelsForEachSkin : public testing::TestWithParam<int> {};

    TEST_P (PanelsForEachSkin, PanelIsAnInsetWellWithATopShadow)
    {
        trevanta::loadSkinPalette (GetParam());

        const auto image = paint (120, 60, [] (juce::Graphics& g)
        {
            trevanta::drawPanel (g, { 10.0f, 10.0f, 100.0f, 40.0f }, 6.0f);
        });

        // Below the 10-px shadow band the well is the inset colour.
        expectNear (image.getPixelAt (60, 35), SkinPalette::inset, 1, "inside");

        // Just under the top edge the shadow darkens it by the skin's strength.
        const auto shadowed = SkinPalette::inset.overlaidWith (juce::Colours::black.withAlpha (SkinPalette::insetShadowStrength * 0.9f));
        expectNear (image.getPixelAt (60, 11), shadowed, 8, "shadow");

        // Outside the panel nothing is drawn; the outline straddles its edge.
        EXPECT_EQ (image.getPixelAt (60, 3).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (3, 30).getAlpha(), 0);
        EXPECT_GT (image.getPixelAt (60, 49).getAlpha(), 0);
    }

    TEST_P (PanelsForEachSkin, CardHasGradientShadowAndHighlight)
    {
        trevanta::loadSkinPalette (GetParam());

        const auto image = paint (200, 140, [] (juce::Graphics& g)
        {
            trevanta::drawCard (g, { 30.0f, 20.5f, 140.0f, 80.0f }, 8.0f);
        });

        // Top highlight on the row below the truncated top edge, between the corners.
        const auto highlightRow = 21;
        const auto underHighlight = image.getPixelAt (100, highlightRow);
        const auto besideIt = image.getPixelAt (100, highlightRow + 2);
        if (SkinPalette::highlight.getAlpha() > 100)
            EXPECT_GT (underHighlight.getBrightness(), besideIt.getBrightness());

        // The gradient runs from cardTop to card (grain adds at most a few levels).
        expectNear (averageColour (image, { 60, 94, 80, 4 }), SkinPalette::card, 5, "bottom");
        expectNear (averageColour (image, { 60, 24, 80, 3 }), SkinPalette::cardTop.interpolatedWith (SkinPalette::card, 0.06f), 5, "top");

        // The drop shadow falls below the card, offset downwards.
        EXPECT_GT (image.getPixelAt (100, 108).getAlpha(), image.getPixelAt (100, 14).getAlpha());
        EXPECT_GT (image.getPixelAt (100, 108).getAlpha(), 0);
    }

    INSTANTIATE_TEST_SUITE_P (Skins, PanelsForEachSkin, testing::Values (0, 1, 2));

    TEST (Card, NoHighlightWhenNotWiderThanTwiceTheRadius)
    {
        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Dark));

        // A highlight colour that nothing else on a card has, so every pixel of it shows.
        const auto saved = SkinPalette::highlight;
        SkinPalette::highlight = juce::Colour (0xffff0000);

        const auto narrow = paint (60, 80, [] (juce::Graphics& g) { trevanta::drawCard (g, { 20.0f, 20.0f, 16.0f, 40.0f }, 8.0f); });
        const auto wider = paint (60, 80, [] (juce::Graphics& g) { trevanta::drawCard (g, { 20.0f, 20.0f, 17.0f, 40.0f }, 8.0f); });
        SkinPalette::highlight = saved;

        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_LT (narrow.getPixelAt (x, y).getRed(), 128) << x << ", " << y;

        // One pixel wider than twice the radius: a 1-px highlight at x 28, one row below the top.
        EXPECT_EQ (wider.getPixelAt (28, 21), juce::Colour (0xffff0000));
        EXPECT_LT (wider.getPixelAt (28, 22).getRed(), 128);
        EXPECT_LT (wider.getPixelAt (30, 21).getRed(), 128);
    }
}
