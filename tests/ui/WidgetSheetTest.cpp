// Paints the screen's widgets of each skin onto one sheet per skin and language and writes it as
// a PNG into <build>/ui-widgets/, so a reviewer can look at them: the knobs (normal and disabled),
// the mini knobs, the play button in its states, the output meter with a level over the ceiling,
// the busy card at 40 %, the ride view in both modes with the mouse over it, the cut view zoomed
// in with both handles, and the update banner. Painting runs with JUCE's assertions logged, and the test main fails
// any test that raises one.
#include "ui/widgets/BusyOverlay.h"
#include "ui/widgets/CutView.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Knob.h"
#include "ui/widgets/KnobValueTexts.h"
#include "ui/widgets/MiniKnob.h"
#include "ui/widgets/OutputMeter.h"
#include "ui/widgets/Panels.h"
#include "ui/widgets/PlayButton.h"
#include "ui/widgets/RideView.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinTextures.h"
#include "ui/widgets/TrevantaLookAndFeel.h"
#include "ui/widgets/UpdateNotice.h"

#include "engine/plan/Plan.h"
#include "engine/texts/Translation.h"

#include "support/PngSheet.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    using namespace trevanta;

    constexpr int sheetWidth = 1240;
    constexpr int sheetHeight = 2110;

    void paintAt (juce::Graphics& g, juce::Component& component, juce::Point<int> at)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (at);
        component.paintEntireComponent (g, false);
    }

    void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
    {
        g.setFont (makeFont (11.0f));
        g.setColour (SkinPalette::textDimOnBackground);
        g.drawText (text, area, juce::Justification::centredLeft, true);
    }

    /** The five knobs and the two fade knobs as the controls card holds them. */
    struct KnobRow
    {
        juce::Component holder;
        Knob target { "TARGET", -24.0, -6.0, 0.1, -14.0, targetValueText };
        Knob amount { "AMOUNT", 0.0, 100.0, 1.0, 100.0, amountValueText };
        Knob range { "RANGE", 1.0, 12.0, 0.5, 6.0, rangeValueText };
        Knob limit { "LIMIT", 0.0, 6.0, 0.1, 1.0, limitValueText };
        Knob ceiling { "CEILING", -3.0, 0.0, 0.1, -0.1, ceilingValueText };
        MiniKnob fadeIn { "IN", 0.0, 60.0, 1.0, 0.0, fadeValueText };
        MiniKnob fadeOut { "OUT", 0.0, 60.0, 1.0, 0.0, fadeValueText };

        KnobRow()
        {
            holder.setSize (820, 150);
            range.slider.getProperties().set ("bipolar", false);
            int x = 16;
            for (auto* knob : { &target, &amount, &range, &limit, &ceiling })
            {
                holder.addAndMakeVisible (*knob);
                knob->setBounds (x, 12, 94, 126);
                x += 94 + 26;
            }
            holder.addAndMakeVisible (fadeIn);
            holder.addAndMakeVisible (fadeOut);
            fadeIn.setBounds (x + 8, 34, 96, 44);
            fadeOut.setBounds (x + 8, 86, 96, 44);
        }

        void paint (juce::Graphics& g, juce::Point<int> at)
        {
            drawCard (g, holder.getBounds().toFloat() + at.toFloat(), 8.0f);
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (at);
                g.setFont (makeFont (11.0f));
                g.setColour (SkinPalette::textDim);
                g.drawText (trevanta::translate ("FADES"), fadeIn.getX(), fadeIn.getY() - 22, 96, 16,
                            juce::Justification::centredLeft, true);
            }
            paintAt (g, holder, at);
        }
    };

    // ---- the views: drawn only once their code exists ----

    /** About 20 minutes: silence, a track, its breakdown, two louder tracks, a quiet track with
        high peaks (its boost drives them into the limiter) and silence at the end. */
    std::shared_ptr<const Analysis> makeSetAnalysis()
    {
        return std::make_shared<const Analysis> (testsupport::makeSyntheticAnalysis ({
            { 20.0, -120.0f, -120.0f }, { 240.0, -15.0f, -3.0f }, { 90.0, -26.0f, -14.0f }, { 150.0, -14.0f, -2.0f },
            { 240.0, -8.5f, 0.5f }, { 300.0, -21.0f, -2.5f }, { 40.0, -120.0f, -120.0f } }, 44100.0, 7, 1.5f));
    }

    /** Four minutes with quiet talk before and after the music, for the cut view. */
    std::shared_ptr<const Analysis> makeRecordingAnalysis()
    {
        return std::make_shared<const Analysis> (testsupport::makeSyntheticAnalysis ({
            { 18.0, -45.0f, -30.0f }, { 190.0, -12.0f, -1.5f }, { 32.0, -40.0f, -26.0f } }, 44100.0, 3, 2.0f));
    }

    juce::MouseEvent mouseAt (juce::Component& component, float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys(),
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                 { x, y }, now, 0, false };
    }

    void paintViews (juce::Graphics& g, int top)
    {
        const auto set = makeSetAnalysis();
        PlanSettings settings;
        settings.fadeInSeconds = 15.0f;
        settings.fadeOutSeconds = 20.0f;
        const auto plan = computePlan (*set, settings);

        // The ride view in both modes, hovered over the loud track.
        const ViewMode modes[] = { ViewMode::Ride, ViewMode::Compare };
        const char* modeNames[] = { "RideView: RIDE, hover on the loud track", "RideView: BEFORE / AFTER, hover, playing ORIGINAL" };

        for (int i = 0; i < 2; ++i)
        {
            RideView view;
            view.setSize (968, 426);
            view.setAnalysis (set);
            view.setPlan (plan);
            view.setViewMode (modes[i]);
            view.setPlayingLeveled (i == 0);
            view.setPlayhead (i == 0 ? 400.0 : 640.0);
            const auto hoverTime = 560.0;
            view.mouseMove (mouseAt (view, view.timeToX (hoverTime), 200.0f));

            const auto y = top + i * 446;
            caption (g, modeNames[i], { 16, y, 600, 14 });
            paintAt (g, view, { 16, y + 16 });
        }

        // The cut view zoomed in, both handles in sight, the playhead between them.
        {
            CutView view;
            view.setSize (968, 426);
            view.setAnalysis (makeRecordingAnalysis());
            view.refreshTexts();
            view.setCut (17.5, 209.3);
            view.setViewRange (8.0, 215.0);
            view.setPlayhead (83.3);

            const auto y = top + 2 * 446;
            caption (g, "CutView: zoomed, handles at 0:17.5 and 3:29.3", { 16, y, 600, 14 });
            paintAt (g, view, { 16, y + 16 });
        }

        // The update banner: as on the main screen, without a release page, and narrow with a
        // long version.
        {
            const auto y = top + 3 * 446;
            caption (g, "UpdateNotice: with WHAT'S NEW / without a page / narrow with a long version", { 16, y, 700, 14 });

            updates::Release withPage { "1.1.0", "https://orvik.example/trevanta/1.1.0", "", "https://orvik.example/dl/trevanta-1.1.0.exe" };
            updates::Release withoutPage { "1.1.0", "", "", "https://orvik.example/dl/trevanta-1.1.0.exe" };
            updates::Release longVersion { "1.10.2024.1205.3", "https://orvik.example/trevanta", "", "" };

            UpdateNotice wide, plain, narrow;
            for (auto* notice : { &wide, &plain, &narrow })
                notice->openAddress = [] (const juce::String&) { return true; };

            wide.setSize (518, 30);
            wide.setRelease (withPage);
            wide.refreshTexts();
            paintAt (g, wide, { 16, y + 18 });

            plain.setSize (518, 30);
            plain.setRelease (withoutPage);
            plain.refreshTexts();
            paintAt (g, plain, { 554, y + 18 });

            narrow.setSize (330, 30);
            narrow.setRelease (longVersion);
            narrow.refreshTexts();
            paintAt (g, narrow, { 16, y + 58 });
        }
    }

    juce::Image paintSheet (int skin)
    {
        loadSkinPalette (skin);
        TrevantaLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        juce::Image sheet (juce::Image::ARGB, sheetWidth, sheetHeight, true);

        {
            juce::Graphics g (sheet);
            g.setTiledImageFill (getBackgroundTexture(), 0, 0, 1.0f);
            g.fillAll();

            // Knobs at their defaults, then the same knobs disabled with other values.
            caption (g, "Knob / MiniKnob: defaults", { 16, 4, 400, 14 });
            KnobRow normal;
            normal.fadeIn.slider.setValue (15.0, juce::dontSendNotification);
            normal.paint (g, { 16, 20 });

            caption (g, "disabled (through the parent), other values", { 16, 176, 400, 14 });
            KnobRow disabled;
            disabled.target.slider.setValue (-23.5, juce::dontSendNotification);
            disabled.amount.slider.setValue (50.0, juce::dontSendNotification);
            disabled.range.slider.setValue (1.0, juce::dontSendNotification);
            disabled.limit.slider.setValue (0.0, juce::dontSendNotification);
            disabled.ceiling.slider.setValue (-3.0, juce::dontSendNotification);
            disabled.fadeOut.slider.setValue (60.0, juce::dontSendNotification);
            disabled.holder.setEnabled (false);
            disabled.paint (g, { 16, 192 });

            // The play button: stopped, highlighted, down, playing, disabled.
            drawCard (g, { 852.0f, 20.0f, 372.0f, 150.0f }, 8.0f);
            caption (g, "PlayButton", { 852, 4, 200, 14 });
            {
                juce::Component parent;
                std::vector<std::unique_ptr<PlayButton>> buttons;
                const char* labels[] = { "stopped", "hover", "down", "playing", "disabled" };
                for (int i = 0; i < 5; ++i)
                {
                    auto& b = buttons.emplace_back (std::make_unique<PlayButton>());
                    b->setSize (44, 44);
                    b->playing = i == 3;
                    juce::Graphics::ScopedSaveState saved (g);
                    g.setOrigin (872 + i * 70, 60);
                    if (i == 4)
                    {
                        parent.addAndMakeVisible (*b);
                        parent.setEnabled (false);
                    }
                    b->paintButton (g, i == 1 || i == 2, i == 2);
                    g.setFont (makeFont (10.0f));
                    g.setColour (SkinPalette::textDim);
                    g.drawText (labels[i], -10, 52, 64, 14, juce::Justification::centred, true);
                }
            }

            // The output meter: LEVELED with red over a -1 dBTP ceiling and the whole set, and
            // ORIGINAL with quiet levels and no plan yet.
            caption (g, "OutputMeter: over the ceiling / ORIGINAL without a plan", { 852, 176, 380, 14 });
            {
                OutputMeter hot;
                hot.setSize (168, 464);
                hot.ceilingDbtp = -1.0f;
                hot.barLeftDb = -0.4f;
                hot.barRightDb = -3.5f;
                hot.holdLeftDb = -0.2f;
                hot.holdRightDb = -2.0f;
                hot.peakMaxDb = -0.2f;
                hot.momentaryLufs = -11.8f;
                hot.shortTermLufs = -13.6f;
                hot.setWholeSet (-14.1f, -1.0f, -14.0f, -1.0f);
                paintAt (g, hot, { 852, 192 });

                OutputMeter quiet;
                quiet.setSize (168, 464);
                quiet.leveled = false;
                quiet.barLeftDb = -18.0f;
                quiet.barRightDb = -21.0f;
                quiet.holdLeftDb = -12.0f;
                quiet.holdRightDb = -15.0f;
                quiet.peakMaxDb = -9.3f;
                quiet.momentaryLufs = -24.0f;
                quiet.shortTermLufs = -26.5f;
                paintAt (g, quiet, { 1040, 192 });
            }

            // The busy card at 40 % after 30 s: 45 s left.
            caption (g, "BusyOverlay at 40 %", { 16, 352, 400, 14 });
            {
                double clockMs = 5000.0;
                BusyOverlay overlay;
                overlay.clock = [&clockMs] { return clockMs; };
                overlay.setSize (820, 288);
                overlay.cancelButton.setButtonText (trevanta::translate ("CANCEL"));
                overlay.show (trevanta::translate ("LISTENING THROUGH THE SET"), "Warehouse closing set 2026-12-19.wav");
                clockMs += 30000.0;
                overlay.setProgress (0.4);

                drawPanel (g, { 16.0f, 368.0f, 820.0f, 288.0f }, 10.0f);
                paintAt (g, overlay, { 16, 368 });
            }

            paintViews (g, 672);
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return sheet;
    }

    struct SheetCase
    {
        int skin;
        UiLanguage language;
    };

    class WidgetSheet : public ::testing::TestWithParam<SheetCase> {};

    TEST_P (WidgetSheet, PaintedAndWritten)
    {
        const auto [skin, language] = GetParam();
        const auto previous = setUiLanguage (language);
        const auto sheet = paintSheet (skin);
        setUiLanguage (previous);

        const juce::String skinNames[] = { "light", "medium", "dark" };
        const auto name = "widgets-" + skinNames[skin] + (language == UiLanguage::Spanish ? "-es" : "") + ".png";
        const auto file = juce::File (TREVANTA_BUILD_FOLDER).getChildFile ("ui-widgets").getChildFile (name);

        ASSERT_TRUE (trevanta::testing::writePng (sheet, file)) << file.getFullPathName();
        EXPECT_GT (file.getSize(), 10000);

        // Every corner of the sheet got the window's background.
        for (const auto& p : { juce::Point<int> (0, 0), { sheetWidth - 1, 0 }, { 0, sheetHeight - 1 } })
            EXPECT_EQ (sheet.getPixelAt (p.x, p.y).getAlpha(), 255);
    }

    INSTANTIATE_TEST_SUITE_P (SkinsAndLanguages, WidgetSheet,
                              ::testing::Values (SheetCase { 0, UiLanguage::English }, SheetCase { 1, UiLanguage::English },
                                               SheetCase { 2, UiLanguage::English }, SheetCase { 0, UiLanguage::Spanish },
                                               SheetCase { 1, UiLanguage::Spanish }, SheetCase { 2, UiLanguage::Spanish }));
}
