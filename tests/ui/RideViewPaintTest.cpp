#include "ui/widgets/RideView.h"
#include "ui/widgets/Skin.h"

#include "engine/plan/Plan.h"
#include "engine/texts/Translation.h"

#include "RideViewFixtures.h"
#include "support/PngSheet.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    using namespace rideviewtest;

    juce::MouseEvent mouseAt (RideView& view, float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {},
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &view, &view, now, { x, y }, now, 1, false };
    }

    int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
             + std::abs (a.getBlue() - b.getBlue());
    }

    //==============================================================================
    // The whole 40 s set over 1096 px; the ruler's grid lines sit every 5 s (137 px), so the
    // columns looked at keep clear of them.
    TEST (RideViewPaint, LimiterWorkShowsInTheWarningColour)
    {
        for (int skin = 0; skin < 3; ++skin)
        {
            ViewFixture f;
            trevanta::loadSkinPalette (skin);
            const auto image = paintView (f.view);
            const auto warning = trevanta::SkinPalette::warning;

            // 6 dB of reduction fills the strip (12 px above its bottom pixel row) at full alpha.
            const auto strip = f.view.getLimitStrip();
            for (int y : { strip.getBottom() - 2, strip.getBottom() - 7, strip.getBottom() - 12 })
            {
                EXPECT_LE (distance (image.getPixelAt (600, y), warning), 3) << "skin " << skin << ", y " << y;
                EXPECT_GT (distance (image.getPixelAt (430, y), warning), 30) << "skin " << skin << ", y " << y;
                EXPECT_GT (distance (image.getPixelAt (150, y), warning), 30) << "skin " << skin << ", y " << y;
            }
        }
    }

    TEST (RideViewPaint, MissingRideDrawsNothing)
    {
        ViewFixture f;
        trevanta::loadSkinPalette ((int) trevanta::Skin::Dark);
        const auto image = paintView (f.view);
        const auto lane = f.view.getRideLane();
        const auto y0 = (int) f.view.rideDbToY (0.0f);

        // x 620 (22.6 s) has no ride; x 560 (20.5 s) rides at 0 dB, which is only its line at y0.
        ASSERT_TRUE (std::isnan (f.view.getColumns()[620].rideDb));
        ASSERT_EQ (f.view.getColumns()[560].rideDb, 0.0f);

        for (int y = lane.getY() + 2; y < f.view.getLimitStrip().getY(); ++y)
        {
            if (std::abs (y - y0) <= 3)
                continue;

            EXPECT_EQ (image.getPixelAt (620, y), image.getPixelAt (560, y)) << "y " << y;
        }

        EXPECT_GT (distance (image.getPixelAt (560, y0), image.getPixelAt (620, y0)), 30);

        // The quiet stretch rides at +6 dB: the area under its line is tinted.
        const auto yMid = (int) f.view.rideDbToY (3.0f) + 2;
        EXPECT_GT (distance (image.getPixelAt (430, yMid), image.getPixelAt (560, yMid)), 3);

        // The after waveform has nothing there either (the ride gain is unknown), the before has.
        EXPECT_EQ (f.view.getColumns()[620].peakAfter, 0.0f);
    }

    // A plan with nothing known (every curve NaN, no target, no range) and an analysis with no
    // rate: the view still paints its lanes, and no NaN reaches a path or a fill (JUCE's
    // assertions fail the test).
    TEST (RideViewPaint, NothingKnownStillPaints)
    {
        ViewFixture f;
        auto unknown = makePlan();
        std::fill (unknown->shortTermLufs.begin(), unknown->shortTermLufs.end(), missing);
        std::fill (unknown->trackLufs.begin(), unknown->trackLufs.end(), missing);
        std::fill (unknown->rideDb.begin(), unknown->rideDb.end(), missing);
        std::fill (unknown->limiterGain.begin(), unknown->limiterGain.end(), missing);
        unknown->effectiveTargetLufs = missing;
        unknown->settings.rangeDb = missing;
        f.view.setPlan (unknown);
        f.view.mouseMove (mouseAt (f.view, 300.0f, 100.0f));

        const auto withUnknownPlan = paintView (f.view);
        EXPECT_TRUE (std::isfinite (f.view.getRideRangeDb()));
        EXPECT_GE (f.view.getRideRangeDb(), 3.0f);
        EXPECT_TRUE (std::isfinite (f.view.lufsToY (-10.0f)));
        EXPECT_TRUE (std::isnan (f.view.getColumns()[300].rideDb));
        EXPECT_TRUE (std::isnan (f.view.getColumns()[300].loudnessAfter));
        EXPECT_TRUE (f.view.getHoverText().contains (juce::String (juce::CharPointer_UTF8 ("RIDE \xe2\x80\x93 dB"))));

        // Nothing is drawn inside the ride lane's body where a known plan draws its line.
        f.view.setPlan (makePlan());
        const auto withPlan = paintView (f.view);
        const auto y = (int) f.view.rideDbToY (-2.0f);
        EXPECT_GT (distance (withPlan.getPixelAt (100, y), withUnknownPlan.getPixelAt (100, y)), 30);

        auto noRate = std::make_shared<Analysis> (*f.analysis);
        noRate->sampleRate = 0.0;
        f.view.setAnalysis (noRate);
        EXPECT_EQ (f.view.getDuration(), 0.0);
        f.view.setViewRange (5.0, 10.0);
        f.view.zoomAround (300.0f, 0.5);
        f.view.setPlayhead (3.0);
        paintView (f.view);
        EXPECT_TRUE (std::isfinite (f.view.xToTime (300.0f)));
        EXPECT_TRUE (std::isfinite (f.view.timeToX (3.0)));
    }

    //==============================================================================
    // A realistic set and its real plan, for looking at: ten minutes of tracks at different
    // levels with a quiet break, a limited peak stretch, fades in and out.
    struct RealisticSet
    {
        RealisticSet()
        {
            using testsupport::Stretch;
            auto a = testsupport::makeSyntheticAnalysis ({ { 8.0, -120.0f, -120.0f },
                                                            { 150.0, -9.0f, -0.5f },
                                                            { 120.0, -17.0f, -6.0f },
                                                            { 30.0, -30.0f, -18.0f },
                                                            { 160.0, -7.0f, 2.0f },
                                                            { 120.0, -13.0f, -2.0f },
                                                            { 12.0, -120.0f, -120.0f } },
                                                          44100.0, 5, 2.5f);
            analysis = std::make_shared<const Analysis> (std::move (a));

            trevanta::PlanSettings settings;
            settings.fadeInSeconds = 4.0f;
            settings.fadeOutSeconds = 6.0f;
            plan = trevanta::computePlan (*analysis, settings);
        }

        std::shared_ptr<const Analysis> analysis;
        std::shared_ptr<const Plan> plan;
    };

    TEST (RideViewPaint, SheetsForEachSkin)
    {
        RealisticSet set;
        ASSERT_NE (set.plan, nullptr);
        const juce::File folder (TREVANTA_BUILD_FOLDER "/ui-widgets");
        const char* skinNames[] = { "light", "medium", "dark" };
        const int w = 1148, h = 426, gap = 12;

        for (auto language : { trevanta::UiLanguage::English, trevanta::UiLanguage::Spanish })
        {
            const auto before = trevanta::setUiLanguage (language);

            for (int skin = 0; skin < 3; ++skin)
            {
                trevanta::loadSkinPalette (skin);
                juce::Image sheet (juce::Image::ARGB, w + 2 * gap, 6 * (h + gap) + gap, true);
                juce::Graphics g (sheet);
                g.fillAll (trevanta::SkinPalette::background);
                int row = 0;

                const auto paintRow = [&] (RideView& view)
                {
                    const auto image = paintView (view);
                    g.drawImageAt (image, gap, gap + row * (h + gap));
                    ++row;
                };

                // Ride, leveled, the whole set, hover over the loud stretch.
                RideView view;
                view.setSize (w, h);
                view.setAnalysis (set.analysis);
                view.setPlan (set.plan);
                view.setPlayhead (200.0);
                view.mouseMove (mouseAt (view, 330.0f, 120.0f));
                paintRow (view);

                // Ride, original, zoomed in on the loud stretch with the limiter, hover on the right.
                view.setPlayingLeveled (false);
                view.setViewRange (300.0, 90.0);
                view.mouseMove (mouseAt (view, 900.0f, 120.0f));
                paintRow (view);

                // Compare, leveled and original.
                view.setPlayingLeveled (true);
                view.setViewMode (ViewMode::Compare);
                view.showWholeSet();
                view.mouseMove (mouseAt (view, 640.0f, 120.0f));
                paintRow (view);
                view.setPlayingLeveled (false);
                view.mouseExit (mouseAt (view, -10.0f, -10.0f));
                paintRow (view);

                // Analysis without a plan yet, and nothing at all.
                RideView noPlan;
                noPlan.setSize (w, h);
                noPlan.setAnalysis (set.analysis);
                paintRow (noPlan);

                RideView empty;
                empty.setSize (w, h);
                paintRow (empty);

                const auto name = juce::String ("rideview-") + skinNames[skin]
                                + (language == trevanta::UiLanguage::Spanish ? "-es" : "") + ".png";
                EXPECT_TRUE (trevanta::testing::writePng (sheet, folder.getChildFile (name))) << name;
            }

            trevanta::setUiLanguage (before);
        }
    }
}
