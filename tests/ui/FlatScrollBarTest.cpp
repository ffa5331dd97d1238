#include "ui/widgets/FlatScrollBar.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

namespace
{
    using trevanta::scrollBarStartForX;
    using trevanta::scrollBarThumbWidth;

    struct ThumbCase
    {
        int barWidth;
        double visible, total;
        float expected;
    };

    TEST (FlatScrollBar, ThumbWidth)
    {
        const ThumbCase cases[] = {
            { 400, 100.0, 1000.0, 40.0f },  // proportional
            { 400, 10.0, 1000.0, 28.0f },   // never narrower than 28 px
            { 20, 1.0, 1000.0, 20.0f },     // unless the bar itself is narrower
            { 400, 2000.0, 1000.0, 400.0f }, // never wider than the bar
            { 400, 1.0, 0.0, 400.0f },      // an empty total counts as all visible
        };

        for (const auto& c : cases)
            EXPECT_FLOAT_EQ (scrollBarThumbWidth ({ 10, 0, c.barWidth, 8 }, c.visible, c.total), c.expected)
                << c.barWidth << " px, " << c.visible << " of " << c.total;
    }

    TEST (FlatScrollBar, StartForXIsClampedToTheBar)
    {
        const juce::Rectangle<int> bar (100, 50, 500, 10); // thumb 50 px, travel 450 px

        EXPECT_DOUBLE_EQ (scrollBarStartForX (bar, 100.0f, 60.0, 600.0), 0.0);
        EXPECT_DOUBLE_EQ (scrollBarStartForX (bar, -300.0f, 60.0, 600.0), 0.0);
        EXPECT_DOUBLE_EQ (scrollBarStartForX (bar, 550.0f, 60.0, 600.0), 540.0);
        EXPECT_DOUBLE_EQ (scrollBarStartForX (bar, 5000.0f, 60.0, 600.0), 540.0);
        EXPECT_NEAR (scrollBarStartForX (bar, 325.0f, 60.0, 600.0), 270.0, 1e-4);
    }

    TEST (FlatScrollBar, ThumbPositionAndGrabPoint)
    {
        // Thumb 50 px, travel 450 px: a start of 180 of the 540 that can scroll puts it at 250.
        const juce::Rectangle<int> bar (100, 50, 500, 10);
        EXPECT_FLOAT_EQ (trevanta::scrollBarThumbX (bar, 0.0, 60.0, 600.0), 100.0f);
        EXPECT_FLOAT_EQ (trevanta::scrollBarThumbX (bar, 180.0, 60.0, 600.0), 250.0f);
        EXPECT_FLOAT_EQ (trevanta::scrollBarThumbX (bar, 900.0, 60.0, 600.0), 550.0f);

        const struct { float x, offset; bool onThumb; } presses[] = {
            { 250.0f, 0.0f, true },   // the thumb's left edge
            { 262.0f, 12.0f, true },  // on the thumb: held where pressed
            { 299.0f, 49.0f, true },
            { 300.0f, 25.0f, false }, // just past its right edge: the centre comes under the mouse
            { 120.0f, 25.0f, false },
            { 580.0f, 25.0f, false },
        };

        for (const auto& p : presses)
        {
            EXPECT_FLOAT_EQ (trevanta::scrollBarGrabOffset (bar, p.x, 180.0, 60.0, 600.0), p.offset) << p.x;

            // Held on the thumb, a drag that has not moved leaves the view where it was.
            if (p.onThumb)
                EXPECT_NEAR (scrollBarStartForX (bar, p.x - p.offset, 60.0, 600.0), 180.0, 1e-3) << p.x;
        }
    }

    TEST (FlatScrollBar, EverythingVisibleMeansStartZero)
    {
        const juce::Rectangle<int> bar (0, 0, 300, 10);

        for (const auto x : { -50.0f, 0.0f, 150.0f, 299.0f, 900.0f })
        {
            EXPECT_EQ (scrollBarStartForX (bar, x, 100.0, 100.0), 0.0);
            EXPECT_EQ (scrollBarStartForX (bar, x, 250.0, 100.0), 0.0);
        }
    }

    // The thumb a start draws at, fed back through scrollBarStartForX, gives that start again.
    TEST (FlatScrollBar, DrawnThumbPositionRoundTrips)
    {
        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Dark));
        const auto accent = trevanta::SkinPalette::accent;

        struct Case { int barX, barWidth; double visible, total, start; };
        const Case cases[] = {
            { 0, 600, 30.0, 600.0, 0.0 },   { 0, 600, 30.0, 600.0, 285.0 }, { 40, 500, 30.0, 600.0, 570.0 },
            { 40, 500, 120.0, 3600.0, 1234.0 }, { 7, 311, 2.0, 7200.0, 5000.0 },
        };

        for (const auto& c : cases)
        {
            const juce::Rectangle<int> bar (c.barX, 2, c.barWidth, 12);
            juce::Image image (juce::Image::ARGB, c.barX + c.barWidth + 10, 16, true);

            {
                juce::Graphics g (image);
                trevanta::drawScrollBar (g, bar, c.start, c.visible, c.total, true);
            }

            // The thumb's left edge: the first column on the bar's centre line in the accent colour.
            int left = -1;
            for (int x = c.barX; x < bar.getRight() && left < 0; ++x)
                if (image.getPixelAt (x, 8).getPixelARGB().getNativeARGB() == accent.getPixelARGB().getNativeARGB())
                    left = x;

            ASSERT_GE (left, 0) << "no thumb drawn for start " << c.start;

            // The rounded end leaves the exact edge partly covered: the first full column lies up to
            // about a pixel inside it.
            const auto perPixel = (c.total - c.visible) / juce::jmax (1.0f, (float) c.barWidth - scrollBarThumbWidth (bar, c.visible, c.total));
            EXPECT_NEAR (scrollBarStartForX (bar, (float) left, c.visible, c.total), c.start, 1.5 * perPixel)
                << "start " << c.start;
            EXPECT_NEAR (scrollBarStartForX (bar, (float) left - 1.0f, c.visible, c.total), c.start, 1.5 * perPixel);
        }
    }

    TEST (FlatScrollBar, DrawsNothingWhenAllIsVisibleOrTheBarIsEmpty)
    {
        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Light));

        struct Case { juce::Rectangle<int> bar; double visible, total; };
        const Case cases[] = {
            { { 0, 0, 200, 10 }, 100.0, 100.0 },
            { { 0, 0, 200, 10 }, 99.9995, 100.0 },
            { { 0, 0, 0, 10 }, 10.0, 100.0 },
            { { 0, 0, 200, 0 }, 10.0, 100.0 },
        };

        for (const auto& c : cases)
        {
            juce::Image image (juce::Image::ARGB, 210, 12, true);
            {
                juce::Graphics g (image);
                trevanta::drawScrollBar (g, c.bar, 0.0, c.visible, c.total, false);
            }

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
        }
    }

    TEST (FlatScrollBar, HeldThumbIsOpaqueOtherwiseThreeQuarters)
    {
        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Medium));

        for (const auto held : { true, false })
        {
            juce::Image image (juce::Image::ARGB, 300, 10, true);
            {
                juce::Graphics g (image);
                trevanta::drawScrollBar (g, { 0, 0, 300, 10 }, 0.0, 10.0, 100.0, held);
            }

            // Thumb 30 px at the left over the track; the blend tells the thumb's alpha.
            const auto expected = trevanta::SkinPalette::track.overlaidWith (trevanta::SkinPalette::accent.withAlpha ((juce::uint8) (held ? 255 : 191)));
            const auto thumb = image.getPixelAt (15, 5);
            EXPECT_NEAR (thumb.getRed(), expected.getRed(), 2);
            EXPECT_NEAR (thumb.getGreen(), expected.getGreen(), 2);
            EXPECT_NEAR (thumb.getBlue(), expected.getBlue(), 2);

            EXPECT_EQ (image.getPixelAt (200, 5), trevanta::SkinPalette::track);
        }
    }
}
