// The cut view's painting: the parts the cut removes are darkened up to the handles, missing
// envelope values draw nothing, and sheets of the view in every skin and both languages are
// written for a reviewer (ui-widgets/cutview-*.png in the build folder).
#include "CutViewFixtures.h"

#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinTextures.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include "engine/texts/Translation.h"

#include "support/PngSheet.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{
    using cutviewtest::makeSilentRecording;
    using cutviewtest::ViewWithRecording;

    juce::Image paintView (juce::Component& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        return image;
    }

    /** The view with the skin's look and feel for as long as it lives. */
    struct SkinnedView : ViewWithRecording
    {
        SkinnedView (int skin, std::shared_ptr<trevanta::Analysis> recording, int width = 1000, int height = 400)
            : ViewWithRecording ((trevanta::loadSkinPalette (skin), std::move (recording)), width, height)
        {
            view.setLookAndFeel (&lookAndFeel);
            view.refreshTexts();
        }

        ~SkinnedView() { view.setLookAndFeel (nullptr); }

        trevanta::TrevantaLookAndFeel lookAndFeel;
    };

    // 100 s over the 1000 px lane, handles at 20 s and 80 s (x 200 and 800). Row y 100 holds only
    // the lane's fill there: no envelope (silence), no label, no tab; grid lines sit at every 100 px.
    TEST (CutViewPaint, RemovedPartsAreDarkened)
    {
        for (const auto skin : { 0, 1, 2 })
        {
            SkinnedView v (skin, makeSilentRecording (100.0));
            v.view.setCut (20.0, 80.0);
            const auto image = paintView (v.view);

            const auto expectDarkened = [&] (int darkX, int keptX)
            {
                const auto kept = image.getPixelAt (keptX, 100);
                const auto dark = image.getPixelAt (darkX, 100);
                ASSERT_EQ (kept.getAlpha(), 255) << "skin " << skin;
                // Black at 62 % over the lane leaves 38 % of each channel.
                EXPECT_NEAR (dark.getRed(), kept.getRed() * 0.38, 2.0) << "skin " << skin << " x " << darkX;
                EXPECT_NEAR (dark.getGreen(), kept.getGreen() * 0.38, 2.0) << "skin " << skin << " x " << darkX;
                EXPECT_NEAR (dark.getBlue(), kept.getBlue() * 0.38, 2.0) << "skin " << skin << " x " << darkX;
            };

            expectDarkened (150, 250);
            expectDarkened (196, 204);  // right up to the start handle
            expectDarkened (804, 796);  // and from the end handle on
            expectDarkened (950, 750);
            EXPECT_EQ (image.getPixelAt (250, 100), image.getPixelAt (750, 100)) << "skin " << skin;
        }
    }

    TEST (CutViewPaint, NothingDarkenedWhenAllIsKept)
    {
        SkinnedView v (1, makeSilentRecording (100.0));
        const auto image = paintView (v.view);
        EXPECT_EQ (image.getPixelAt (150, 100), image.getPixelAt (550, 100));
        EXPECT_EQ (image.getPixelAt (950, 100), image.getPixelAt (550, 100));
    }

    // Bins that hold NaN or infinity (a damaged analysis) draw no bar and upset nothing.
    TEST (CutViewPaint, MissingValuesDrawNothing)
    {
        auto recording = makeSilentRecording (100.0); // 100 bins per second, 10 per column
        for (size_t j = 0; j < recording->truePeak.size(); ++j)
        {
            recording->truePeak[j] = 0.5f;
            recording->meanSquare[j] = 0.04f;
        }
        for (size_t j = 3500; j < 3510; ++j) // column 350
        {
            recording->truePeak[j] = std::numeric_limits<float>::quiet_NaN();
            recording->meanSquare[j] = std::numeric_limits<float>::quiet_NaN();
        }
        recording->truePeak[4500] = std::numeric_limits<float>::infinity(); // column 450: held at full scale

        SkinnedView v (2, recording);
        const auto image = paintView (v.view);

        // Bars of 0.5 reach 69 px about the centre (y 160); y 60 is clear of them.
        EXPECT_EQ (image.getPixelAt (350, 160), image.getPixelAt (350, 60)) << "no bar where the value is missing";
        EXPECT_NE (image.getPixelAt (351, 160), image.getPixelAt (351, 60)) << "a bar beside it";
        EXPECT_NE (image.getPixelAt (450, 30), image.getPixelAt (449, 30)) << "an infinite peak reaches the top";
        EXPECT_EQ (image.getPixelAt (449, 30), image.getPixelAt (351, 60));
    }

    // START, END and LENGTH of an hour-long set need about 330 px in one line. The info area is
    // what the buttons leave, less 12 px on each side: 194 px at 635 px, 208 px at 890 px (the
    // buttons at full width), 518 px at 1200 px. Two lines put letters in rows above and below
    // those of one line about the footer's middle (y 377, letters in about 373 .. 381).
    TEST (CutViewPaint, InfoTextWrapsInANarrowFooter)
    {
        const auto textRowsFarFromTheMiddle = [] (int width)
        {
            SkinnedView v (1, makeSilentRecording (4000.0), width, 400);
            v.view.setCut (58.0, 3658.5);
            const auto image = paintView (v.view);
            const auto text = trevanta::SkinPalette::text;
            int count = 0;

            for (const auto y : { 366, 367, 368, 369, 385, 386, 387, 388 })
                for (int x = 0; x < v.view.getInfoBounds().getRight(); ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    if (std::abs (c.getRed() - text.getRed()) + std::abs (c.getGreen() - text.getGreen())
                            + std::abs (c.getBlue() - text.getBlue()) < 60)
                        ++count;
                }

            return count;
        };

        EXPECT_GT (textRowsFarFromTheMiddle (635), 20);
        EXPECT_GT (textRowsFarFromTheMiddle (890), 20);
        EXPECT_EQ (textRowsFarFromTheMiddle (1200), 0);
        EXPECT_EQ (textRowsFarFromTheMiddle (1600), 0);
    }

    //==============================================================================
    /** A set of 75 minutes at 8 kHz: 20 s of silence, 40 s of talk, tracks with a beat, talk and
        silence at the end; blocks carry the matching loudness so FIND MUSIC finds the music. */
    std::shared_ptr<trevanta::Analysis> makeSheetRecording (double seconds)
    {
        auto recording = makeSilentRecording (seconds, 8000.0);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        const auto levelAt = [seconds] (double t) -> float
        {
            if (t < 20.0 || t > seconds - 15.0)
                return 0.0f;
            if (t < 60.0 || t > seconds - 45.0)
                return 0.04f; // talk
            const auto track = (int) ((t - 60.0) / 300.0);
            const auto inTrack = std::fmod (t - 60.0, 300.0);
            const auto breakdown = inTrack > 180.0 && inTrack < 210.0 ? 0.45f : 1.0f;
            return (0.45f + 0.08f * (float) (track % 4)) * breakdown;
        };

        for (size_t b = 0; b < recording->blockPower.size(); ++b)
        {
            const auto level = levelAt ((double) b * 0.1);
            recording->blockPower[b] = level > 0.0f ? level * level * 0.3f : 0.0f;
        }

        for (size_t j = 0; j < recording->truePeak.size(); ++j)
        {
            const auto t = (double) j * 32.0 / 8000.0;
            const auto beat = std::fmod (t * 2.1, 1.0);
            const auto pulse = 0.55f + 0.45f * (float) std::exp (-beat * 6.0);
            const auto peak = levelAt (t) * pulse * (0.7f + 0.3f * unit (random));
            recording->truePeak[j] = peak;
            recording->meanSquare[j] = peak * peak * 0.16f;
        }

        return recording;
    }

    void paintBackground (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setTiledImageFill (trevanta::getBackgroundTexture(), 0, 0, 1.0f);
        g.fillRect (area);
    }

    TEST (CutViewPaint, SheetsForEverySkinAndLanguage)
    {
        const auto folder = juce::File (TREVANTA_BUILD_FOLDER).getChildFile ("ui-widgets");
        const auto previous = trevanta::getUiLanguage();
        const auto longSet = makeSheetRecording (75.0 * 60.0);
        const auto shortSet = makeSheetRecording (6.0 * 60.0);

        for (const auto language : { trevanta::UiLanguage::English, trevanta::UiLanguage::Spanish })
        {
            trevanta::setUiLanguage (language);

            for (const auto skin : { 0, 1, 2 })
            {
                juce::Image sheet (juce::Image::ARGB, 1148, 426 * 3 + 360 + 48, true);
                juce::Graphics g (sheet);
                trevanta::loadSkinPalette (skin);
                paintBackground (g, sheet.getBounds());

                // 1: the long set shown whole, handles from FIND MUSIC: every time shows hours.
                {
                    SkinnedView v (skin, longSet, 1148, 426);
                    v.view.findMusicButton.onClick();
                    v.view.setPlayhead (1234.5);
                    g.drawImageAt (paintView (v.view), 0, 0);
                }

                // 2: zoomed to two minutes around the start handle, the playhead in view.
                {
                    SkinnedView v (skin, longSet, 1148, 426);
                    v.view.findMusicButton.onClick();
                    v.view.setViewRange (v.view.cutStart - 30.0, 120.0);
                    v.view.setPlayhead (v.view.cutStart + 41.3);
                    v.view.resetButton.setEnabled (true);
                    g.drawImageAt (paintView (v.view), 0, 426 + 16);
                }

                // 3: a short set in a narrow view, zoomed so both handles show: the info text wraps.
                {
                    SkinnedView v (skin, shortSet, 635, 360);
                    v.view.setCut (23.4, 59.9);
                    v.view.setViewRange (10.0, 60.0);
                    v.view.setPlayhead (40.0);
                    g.drawImageAt (paintView (v.view), 0, 2 * (426 + 16));
                }

                // 4: as wide as the cut view is in the narrowest main window, a part cut already.
                {
                    SkinnedView v (skin, shortSet, 788, 426);
                    v.view.setCut (23.4, 301.7);
                    v.view.setPlayhead (140.0);
                    v.view.resetButton.setEnabled (true);
                    g.drawImageAt (paintView (v.view), 0, 2 * (426 + 16) + 360 + 16);
                }

                const auto name = juce::String ("cutview-") + juce::String (skin) + "-"
                                  + (language == trevanta::UiLanguage::Spanish ? "es" : "en") + ".png";
                EXPECT_TRUE (trevanta::testing::writePng (sheet, folder.getChildFile (name))) << name;
            }
        }

        trevanta::setUiLanguage (previous);
    }
}
