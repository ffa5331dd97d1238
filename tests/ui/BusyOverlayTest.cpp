// The busy card: its geometry, the progress bar, and the estimate of the time left on a stepped
// clock.
#include "ui/widgets/BusyOverlay.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

namespace
{
    using namespace trevanta;

    /** A clock the test moves by hand. */
    struct SteppedClock
    {
        // Starts away from zero, so that a startMs equal to it must have been read from this clock
        // and not left at a default.
        double ms = 123456.0;
        // The returned function holds a pointer to this object, so the clock must stay in place
        // and outlive the overlay's use of it. The tests declare it before the overlay, which is
        // then destroyed first.
        HiResMillisecondClock function() { return [this] { return ms; }; }
    };

    // Keeps what setUiLanguage returns and sets it again on leaving the scope, so a test that ends
    // early doesn't leave its language to the next one.
    struct LanguageScope
    {
        explicit LanguageScope (UiLanguage language) : previous (setUiLanguage (language)) {}
        ~LanguageScope() { setUiLanguage (previous); }
        UiLanguage previous;
    };

    TEST (BusyOverlay, TimeLeftEstimates)
    {
        LanguageScope english (UiLanguage::English);

        struct Case { double progress, elapsedSeconds; juce::String expected; };
        // The expected figures follow elapsed * (1 - progress) / progress: 0.4 after 40 s gives 40
        // * 0.6 / 0.4 = 60 s. Seconds and minutes are both rounded up. From 0.999 on, the
        // finishing text appears whatever time has passed, even none.
        const Case cases[] = {
            { 0.5, 30.0, "30 s left" },
            { 0.1, 100.0, "15 min left" },   // 900 s
            { 0.4, 40.0, "1 min left" },     // exactly 60 s counts in minutes
            { 0.6, 59.0, "40 s left" },      // 39.33 s, rounded up
            { 0.99, 60.0, "1 s left" },      // 0.61 s: never under one second
            { 0.031, 50.0, "27 min left" },  // 1562.9 s = 26.05 min, rounded up
            { 0.5, 1.001, "2 s left" },      // just over a second has passed
            { 0.5, 1.0, "" },                // not yet more than a second
            { 0.5, 0.0, "" },
            { 0.03, 50.0, "" },              // not above 3 %
            { 0.0, 500.0, "" },
            { 0.999, 0.0, "Finishing..." },
            { 0.9995, 300.0, "Finishing..." },
            { 1.0, 10.0, "Finishing..." },
            { 0.998, 500.0, "2 s left" },      // 1.002 s
        };

        for (const auto& c : cases)
        {
            SteppedClock clock;
            BusyOverlay overlay;
            overlay.clock = clock.function();
            overlay.show ("LISTENING THROUGH THE SET", "set.wav");
            EXPECT_EQ (overlay.startMs, clock.ms);

            // Added to 123456 ms, a whole second stays exact in a double, so the 1.0 s case lies
            // right on the limit and 1.001 s just past it.
            clock.ms += c.elapsedSeconds * 1000.0;
            overlay.setProgress (c.progress);
            EXPECT_EQ (overlay.getTimeLeftText(), c.expected) << c.progress << " after " << c.elapsedSeconds << " s";
        }
    }

    TEST (BusyOverlay, EstimateIsTranslated)
    {
        LanguageScope spanish (UiLanguage::Spanish);
        SteppedClock clock;
        BusyOverlay overlay;
        overlay.clock = clock.function();
        overlay.show ({}, {});
        clock.ms += 30000.0;
        overlay.setProgress (0.5);
        EXPECT_EQ (overlay.getTimeLeftText(), "quedan 30 s");
        // No new show and no clock step: the text is worked out from the current progress at each
        // call.
        overlay.setProgress (1.0);
        EXPECT_EQ (overlay.getTimeLeftText(), "Terminando...");
    }

    TEST (BusyOverlay, ShowRestartsTheClockAndTheProgress)
    {
        SteppedClock clock;
        BusyOverlay overlay;
        overlay.clock = clock.function();
        overlay.show ("CUTTING THE SET", "a");
        clock.ms += 20000.0;
        overlay.setProgress (0.8);

        // Without a restart, 20 s at 0.8 would still read as 5 s left; the second show has to
        // clear both the progress and the elapsed time.
        overlay.show ("EXPORTING THE LEVELED SET", "b");
        EXPECT_EQ (overlay.title, "EXPORTING THE LEVELED SET");
        EXPECT_EQ (overlay.subtitle, "b");
        EXPECT_EQ (overlay.progress, 0.0);
        EXPECT_EQ (overlay.startMs, clock.ms);
        EXPECT_EQ (overlay.getTimeLeftText(), "");
    }

    TEST (BusyOverlay, ProgressIsClamped)
    {
        BusyOverlay overlay;
        overlay.setSize (800, 600);

        const std::pair<double, double> cases[] = {
            { -0.5, 0.0 }, { 0.0, 0.0 }, { 0.25, 0.25 }, { 1.0, 1.0 }, { 7.0, 1.0 },
            { std::numeric_limits<double>::quiet_NaN(), 0.0 }, { std::numeric_limits<double>::infinity(), 1.0 },
        };

        // One overlay takes all the values in turn, so the order matters: NaN comes after a 1.0
        // and must bring the progress down to 0, not leave it as it was.
        for (const auto& [in, out] : cases)
        {
            overlay.setProgress (in);
            EXPECT_EQ (overlay.progress, out) << in;
        }
    }

    TEST (BusyOverlay, CardAndCancelButtonGeometry)
    {
        struct Case { int w, h; juce::Rectangle<int> card, cancel; };
        // The card is min (520, width - 40) by 188, centred. The button sits 136 below the card's
        // top, centred in the card's width less 28 on each side. In the last row that inner width
        // would be -66 and counts as 0, so x is 48 + (0 - 130) / 2 = -17.
        const Case cases[] = {
            { 1180, 780, { 330, 296, 520, 188 }, { 525, 432, 130, 30 } },
            { 560, 400, { 20, 106, 520, 188 }, { 215, 242, 130, 30 } },  // exactly wide enough
            { 300, 400, { 20, 106, 260, 188 }, { 85, 242, 130, 30 } },   // narrower: width - 40
            { 100, 188, { 20, 0, 60, 188 }, { -15, 136, 130, 30 } },     // iw 4: 48 + (4 - 130) / 2
            { 30, 100, { 20, -44, -10, 188 }, { -17, 92, 130, 30 } },    // negative width: no card shows
        };

        for (const auto& c : cases)
        {
            BusyOverlay overlay;
            overlay.setSize (c.w, c.h);
            EXPECT_EQ (overlay.getCardBounds(), c.card) << c.w << " x " << c.h;
            EXPECT_EQ (overlay.cancelButton.getBounds(), c.cancel) << c.w << " x " << c.h;
        }

        // A new overlay, neither sized nor shown: the button's set-up must be complete after
        // construction alone.
        BusyOverlay overlay;
        EXPECT_EQ (overlay.cancelButton.getButtonText(), "CANCEL");
        EXPECT_FALSE (overlay.cancelButton.getWantsKeyboardFocus());
        EXPECT_TRUE (overlay.cancelButton.isVisible());
        EXPECT_EQ (overlay.cancelButton.getParentComponent(), &overlay);
    }

    bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
    {
        // Compares channel by channel and ignores alpha. The channels widen to int before the
        // subtraction, so a negative difference doesn't wrap.
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // The parameter is the skin number given to loadSkinPalette.
    class BusyOverlayPixels : public testing::TestWithParam<int> {};

    // At 1180 x 780 the track runs from x 358 to 822 (464 px) over y 384 … 398; its middle row is
    // y 391, under the highlight (y 385.5 … 388.8).
    TEST_P (BusyOverlayPixels, FillWidthFollowsTheProgressWithADotAtZero)
    {
        // Fills the shared SkinPalette that the checks below also read. It stays loaded after the
        // test, so each painting test loads its own.
        loadSkinPalette (GetParam());
        TrevantaLookAndFeel lookAndFeel;
        BusyOverlay overlay;
        overlay.setLookAndFeel (&lookAndFeel);
        overlay.setSize (1180, 780);

        const auto paintAt = [&overlay] (double progress)
        {
            overlay.setProgress (progress);
            juce::Image image (juce::Image::RGB, 1180, 780, true);
            juce::Graphics g (image);
            g.fillAll (SkinPalette::background);
            // Draws the overlay with its child button straight into the image, without a window.
            overlay.paintEntireComponent (g, false);
            return image;
        };

        // The fill's colour on the middle row lies between the gradient's two ends.
        const auto isFill = [] (const juce::Image& image, int x)
        {
            const auto p = image.getPixelAt (x, 391);
            // The wide tolerance around the accent leaves room for the gradient; the first
            // condition keeps a track pixel from passing as fill.
            return ! nearColour (p, SkinPalette::track, 6) && nearColour (p, SkinPalette::accent, 40);
        };
        const auto isTrack = [] (const juce::Image& image, int x)
        { return nearColour (image.getPixelAt (x, 391), SkinPalette::track, 3); };

        const auto zero = paintAt (0.0);
        // The dot covers x 358 to 372, so 365 is its centre and 380 is clear of it.
        EXPECT_TRUE (isFill (zero, 365));    // the 14 px dot
        EXPECT_TRUE (isTrack (zero, 380));
        EXPECT_TRUE (isTrack (zero, 700));

        const auto forty = paintAt (0.4);    // 185.6 px of fill: up to x 543.6
        // Both samples keep over 12 px from the fill's end at 543.6, away from its edge.
        EXPECT_TRUE (isFill (forty, 530));
        EXPECT_TRUE (isTrack (forty, 556));

        const auto full = paintAt (1.0);
        EXPECT_TRUE (isFill (full, 365));
        EXPECT_TRUE (isFill (full, 812));

        // The overlay doesn't own the look and feel, so it is detached while both still exist.
        overlay.setLookAndFeel (nullptr);
    }

    INSTANTIATE_TEST_SUITE_P (Skins, BusyOverlayPixels, testing::Values (0, 1, 2));

    TEST (BusyOverlay, NarrowOverlayPaintsOnlyTheBackdrop)
    {
        loadSkinPalette (2);
        // The card's width, width - 40, passes through -1, 0 and 1 at 39, 40 and 41. Nothing is
        // compared here: the test fails through a JUCE assertion raised while painting.
        for (const auto width : { 0, 1, 30, 39, 40, 41 })
        {
            BusyOverlay overlay;
            overlay.setSize (width, 300);
            overlay.setProgress (0.5);
            // The image keeps a fixed width, since the overlay's own can be 0.
            juce::Image image (juce::Image::ARGB, 50, 300, true);
            juce::Graphics g (image);
            overlay.paint (g);
        }
    }
}
