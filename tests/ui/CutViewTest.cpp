// The cut view's state rules: time texts with tenths, the handle and view-range clamps,
// the playhead's paging, the hit test, the footer layout, the envelope against known bins,
// and the footer buttons.
#include "CutViewFixtures.h"

#include "ui/widgets/TextFormat.h"

#include "engine/texts/Translation.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{
    using cutviewtest::makeSilentRecording;
    using cutviewtest::ViewWithRecording;
    using trevanta::CutView;
    using trevanta::formatTimeTenths;

    //==============================================================================
    TEST (CutViewTimeText, Table)
    {
        struct Case { double seconds; bool hours; const char* expected; };
        const Case cases[] = {
            { 83.3, false, "1:23.3" },      // 832.999... tenths in binary
            { 83.27, false, "1:23.2" },     // rounded down, not to nearest
            { 59.9, false, "0:59.9" },
            { 59.99, false, "0:59.9" },
            { 4.6, false, "0:04.6" },
            { 1.15, false, "0:01.1" },
            { 0.0, false, "0:00.0" },
            { 0.04, false, "0:00.0" },
            { -3.7, false, "0:00.0" },
            { std::numeric_limits<double>::quiet_NaN(), false, "0:00.0" },
            { 303.4, true, "0:05:03.4" },   // an hour-long recording shows hours in every time
            { 3599.95, false, "59:59.9" },
            { 3600.0, false, "1:00:00.0" },
            { 7199.3, true, "1:59:59.3" },
            { 599.9999, false, "9:59.9" },
            { 599.9999999999, false, "10:00.0" }, // within the tolerance of the next tenth
        };

        for (const auto& c : cases)
            EXPECT_EQ (formatTimeTenths (c.seconds, c.hours), juce::String (c.expected)) << c.seconds;
    }

    // Every tenth of a 2-hour set, however it was computed, reads as the tenth it is.
    TEST (CutViewTimeText, EveryTenthReadsBack)
    {
        for (int k = 0; k < 72000; ++k)
        {
            const auto expected = trevanta::formatTime ((double) (k / 10), true) + "." + juce::String (k % 10);
            const auto sample = (double) k * 4410.0; // the tenth as a sample position at 44.1 kHz

            ASSERT_EQ (formatTimeTenths (k / 10.0, true), expected) << k;
            ASSERT_EQ (formatTimeTenths (k * 0.1, true), expected) << k;
            ASSERT_EQ (formatTimeTenths (sample / 44100.0, true), expected) << k;
            // One sample short of the tenth still reads the tenth before.
            if (k > 0)
                ASSERT_EQ (formatTimeTenths ((sample - 1.0) / 44100.0, true),
                           trevanta::formatTime ((double) ((k - 1) / 10), true) + "." + juce::String ((k - 1) % 10)) << k;
        }
    }

    //==============================================================================
    TEST (CutViewState, WithoutARecording)
    {
        CutView view;
        view.setSize (800, 300);

        EXPECT_DOUBLE_EQ (view.getDuration(), 1.0);
        EXPECT_EQ (view.cutStart, 0.0);
        EXPECT_EQ (view.cutEnd, 0.0);
        EXPECT_FALSE (view.resetButton.isEnabled());
        EXPECT_TRUE (view.findMusicButton.isEnabled());

        // FIND MUSIC without a recording does nothing.
        view.findMusicButton.onClick();
        EXPECT_EQ (view.cutEnd, 0.0);
    }

    TEST (CutViewState, NewRecordingShowsAllOfItAndKeepsThePlayhead)
    {
        ViewWithRecording v (makeSilentRecording (300.0));
        v.view.setPlayhead (42.0);
        v.view.setViewRange (100.0, 20.0);
        v.view.setCut (50.0, 70.0);

        v.view.setAnalysis (makeSilentRecording (120.0));

        EXPECT_DOUBLE_EQ (v.view.cutStart, 0.0);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 120.0);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 0.0);
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 120.0);
        EXPECT_DOUBLE_EQ (v.view.getPlayhead(), 42.0);
        EXPECT_FALSE (v.view.areBucketsValid());
    }

    TEST (CutViewState, RateOfZeroMeansNoLength)
    {
        auto recording = makeSilentRecording (30.0);
        recording->sampleRate = 0.0;
        ViewWithRecording v (recording);

        EXPECT_EQ (v.view.getDuration(), 0.0);
        EXPECT_EQ (v.view.getViewSpan(), 0.0);
        EXPECT_TRUE (std::isfinite (v.view.timeToX (5.0)));
        EXPECT_TRUE (std::isfinite (v.view.xToTime (300.0f)));

        juce::Image image (juce::Image::ARGB, 1000, 400, true);
        juce::Graphics g (image);
        v.view.paintEntireComponent (g, true);
        v.view.findMusicButton.onClick();
        EXPECT_EQ (v.view.cutEnd, 0.0);
    }

    // The clamps of setCut and setViewRange hold for any input, for short and long recordings.
    TEST (CutViewState, SetCutAndViewRangeInvariantsOverRandomInputs)
    {
        std::mt19937 random (12);
        std::uniform_real_distribution<double> wide (-200.0, 9000.0);
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        const auto inf = std::numeric_limits<double>::infinity();
        const double special[] = { nan, inf, -inf, 0.0, -0.0, 10.0, 1e300, -1e300 };

        for (const auto seconds : { 0.0, 3.0, 9.99, 10.0, 10.5, 20.0, 95.25, 3600.0, 7200.0 })
        {
            auto recording = makeSilentRecording (seconds);
            ViewWithRecording v (recording);
            const auto d = v.view.getDuration();
            ASSERT_NEAR (d, seconds, 1e-9);

            for (int i = 0; i < 2000; ++i)
            {
                const auto pick = [&]
                {
                    const auto r = random() % 10;
                    return r < 8 ? wide (random) : special[random() % std::size (special)];
                };

                const auto start = pick(), end = pick();
                v.view.setCut (start, end);
                const auto s = v.view.cutStart, e = v.view.cutEnd;

                ASSERT_GE (s, 0.0) << d << " " << start << " " << end;
                ASSERT_LE (s, std::max (d - 10.0, 0.0)) << d << " " << start << " " << end;
                ASSERT_GE (e, std::min (s + 10.0, d)) << d << " " << start << " " << end;
                ASSERT_LE (e, d) << d << " " << start << " " << end;

                if (d <= 10.0) // a short recording is always kept whole
                {
                    ASSERT_EQ (s, 0.0);
                    ASSERT_EQ (e, d);
                }

                v.view.setViewRange (start, end);
                const auto vs = v.view.getViewStart(), span = v.view.getViewSpan();

                ASSERT_GE (span, std::min (d, 10.0)) << d << " " << start << " " << end;
                ASSERT_LE (span, d) << d << " " << start << " " << end;
                ASSERT_GE (vs, 0.0) << d << " " << start << " " << end;
                ASSERT_LE (vs, std::max (d - span, 0.0)) << d << " " << start << " " << end;
                ASSERT_TRUE (std::isfinite (v.view.timeToX (s)) && std::isfinite (v.view.timeToX (e)));
            }
        }
    }

    TEST (CutViewState, HandlesStopTenSecondsApart)
    {
        ViewWithRecording v (makeSilentRecording (100.0));
        v.view.setCut (30.0, 60.0);

        v.view.setPlayhead (55.0); // SET START HERE past the end handle
        v.view.setStartHere();
        EXPECT_DOUBLE_EQ (v.view.cutStart, 50.0);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 60.0);

        v.view.setPlayhead (20.0); // SET END HERE before the start handle
        v.view.setEndHere();
        EXPECT_DOUBLE_EQ (v.view.cutStart, 50.0);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 60.0);

        v.view.setPlayhead (85.5);
        v.view.setEndButton.onClick();
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 85.5);
        v.view.setPlayhead (12.25);
        v.view.setStartButton.onClick();
        EXPECT_DOUBLE_EQ (v.view.cutStart, 12.25);
    }

    //==============================================================================
    // Paging: the playhead pages the view only when it leaves the visible range while it was
    // visible, and never during a drag.
    TEST (CutViewState, PlayheadPaging)
    {
        ViewWithRecording v (makeSilentRecording (600.0));
        v.view.setViewRange (100.0, 50.0);

        v.view.setPlayhead (120.0);            // outside to inside: the view stays
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 100.0);
        v.view.setPlayhead (149.0);            // inside to inside
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 100.0);
        v.view.setPlayhead (151.0);            // inside to outside: a tenth of the width from the left
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 146.0);
        EXPECT_DOUBLE_EQ (v.view.getViewSpan(), 50.0);

        v.view.setViewRange (300.0, 50.0);     // the user scrolls away
        v.view.setPlayhead (152.0);            // outside to outside: the view stays
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 300.0);
        v.view.setPlayhead (500.0);
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 300.0);

        v.view.setPlayhead (590.0);
        v.view.setViewRange (540.0, 50.0);     // the playhead on the right edge
        v.view.setPlayhead (595.0);            // the page stops at the end of the recording
        EXPECT_DOUBLE_EQ (v.view.getViewStart(), 550.0);

        v.view.setPlayhead (595.00005);        // too small a move to count
        EXPECT_DOUBLE_EQ (v.view.getPlayhead(), 595.0);
        v.view.setPlayhead (std::numeric_limits<double>::quiet_NaN());
        EXPECT_DOUBLE_EQ (v.view.getPlayhead(), 595.0);
    }

    //==============================================================================
    // 1 px per second over the 1000 px lane; handles at 100 s and 110 s.
    TEST (CutViewState, HandleAtTies)
    {
        ViewWithRecording v (makeSilentRecording (1000.0));
        ASSERT_EQ (v.view.getLaneBounds(), juce::Rectangle<int> (0, 0, 1000, 320));
        v.view.setCut (100.0, 110.0);

        struct Case { float x; int expected; };
        const Case cases[] = {
            { 105.0f, 1 },   // equal distance: the start handle
            { 104.9f, 1 },
            { 105.1f, 2 },   // the nearer one
            { 100.0f, 1 },
            { 90.5f, 1 },
            { 90.0f, 0 },    // 10 px is not near
            { 119.5f, 2 },
            { 120.0f, 0 },
            { 500.0f, 0 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (v.view.handleAt (c.x), c.expected) << c.x;

        // A recording shorter than 10 s has both handles at its ends; with both under the mouse
        // (on a narrow lane) the start handle wins.
        ViewWithRecording shortOne (makeSilentRecording (5.0), 8, 400);
        EXPECT_EQ (shortOne.view.handleAt (4.0f), 1);
        EXPECT_EQ (shortOne.view.handleAt (-9.5f), 1);
        EXPECT_EQ (shortOne.view.handleAt (8.0f), 2);
        EXPECT_EQ (shortOne.view.handleAt (17.5f), 2);
    }

    //==============================================================================
    // Bands from the bottom, then the buttons from the right edge of the footer.
    TEST (CutViewLayout, BandsAndFooterButtons)
    {
        struct Case
        {
            int width;
            int cut, reset, setEnd, setStart, findMusic; // widths worked out by hand
        };
        const Case cases[] = {
            { 635, 68, 64, 81, 86, 86 },    // (635 - 220) / 670 = 0.619: held at 62 %
            { 500, 68, 64, 81, 86, 86 },
            { 700, 78, 74, 94, 100, 100 },  // scale 0.716
            { 890, 110, 104, 132, 140, 140 },
            { 1200, 110, 104, 132, 140, 140 },
            { 300, 68, 64, 81, 69, 0 },     // what is left, then nothing
        };

        for (const auto& c : cases)
        {
            CutView view;
            view.setSize (c.width, 400);

            EXPECT_EQ (view.getFooterBounds(), juce::Rectangle<int> (0, 354, c.width, 46));
            EXPECT_EQ (view.getScrollBarBounds(), juce::Rectangle<int> (0, 343, c.width, 8));
            EXPECT_EQ (view.getRulerBounds(), juce::Rectangle<int> (0, 320, c.width, 20));
            EXPECT_EQ (view.getLaneBounds(), juce::Rectangle<int> (0, 0, c.width, 320));

            auto right = c.width;
            const std::pair<juce::TextButton*, int> buttons[] = {
                { &view.cutButton, c.cut }, { &view.resetButton, c.reset }, { &view.setEndButton, c.setEnd },
                { &view.setStartButton, c.setStart }, { &view.findMusicButton, c.findMusic },
            };

            for (const auto& [button, width] : buttons)
            {
                EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (right - width, 361, width, 32))
                    << c.width << " px, " << button->getButtonText();
                right = std::max (right - width - 6, 0);
            }

            const auto infoRight = std::max (view.findMusicButton.getX() - 8, 0);
            EXPECT_EQ (view.getInfoBounds(), juce::Rectangle<int> (0, 361, infoRight, 32)) << c.width;
        }
    }

    TEST (CutViewLayout, SmallerThanTheBands)
    {
        CutView view;
        view.setSize (200, 50);
        EXPECT_EQ (view.getFooterBounds(), juce::Rectangle<int> (0, 4, 200, 46));
        EXPECT_EQ (view.getScrollBarBounds(), juce::Rectangle<int> (0, 3, 200, 0));
        EXPECT_TRUE (view.getRulerBounds().isEmpty());
        EXPECT_TRUE (view.getLaneBounds().isEmpty());

        juce::Image image (juce::Image::ARGB, 200, 50, true);
        juce::Graphics g (image);
        view.setAnalysis (makeSilentRecording (60.0));
        view.paintEntireComponent (g, true);
        EXPECT_EQ (view.getBuckets().size(), (size_t) 200); // a lane with a width but no height

        view.setSize (0, 0);
        view.paintEntireComponent (g, true);
    }

    //==============================================================================
    // Bins at 4096 Hz: 128 bins per second; a 16 s recording over a 128 px lane puts exactly
    // 16 bins in each column. Bin j holds peak (j % 16 + 1) / 32 with one loud bin of 0.95 in
    // column 5, and mean square 0.01 in the first half of each column, 0.09 in the second.
    TEST (CutViewEnvelope, ColumnsAgainstKnownBins)
    {
        auto recording = makeSilentRecording (16.0, 4096.0);
        ASSERT_EQ (recording->truePeak.size(), (size_t) 2048);

        for (size_t j = 0; j < recording->truePeak.size(); ++j)
        {
            recording->truePeak[j] = (float) (j % 16 + 1) / 32.0f;
            recording->meanSquare[j] = j % 16 < 8 ? 0.01f : 0.09f;
        }
        recording->truePeak[5 * 16 + 3] = 0.95f;

        ViewWithRecording v (recording, 128, 400);
        v.view.rebuildBuckets();
        const auto& buckets = v.view.getBuckets();
        ASSERT_EQ (buckets.size(), (size_t) 128);
        EXPECT_TRUE (v.view.areBucketsValid());

        for (size_t i = 0; i < buckets.size(); ++i)
        {
            EXPECT_FLOAT_EQ (buckets[i].peak, i == 5 ? 0.95f : 0.5f) << i;
            EXPECT_NEAR (buckets[i].rms, std::sqrt (0.05), 1e-6) << i; // mean of 0.01 and 0.09
        }

        // Zoomed in to 10 s from 2 s over 2048 px: 0.625 bins per column, so each column
        // takes the one bin under its left edge: bin 256 + floor (0.625 i).
        v.view.setSize (2048, 400);
        v.view.setViewRange (2.0, 10.0);
        v.view.rebuildBuckets();
        ASSERT_EQ (v.view.getBuckets().size(), (size_t) 2048);

        const std::pair<int, int> columnToBin[] = { { 0, 256 }, { 1, 256 }, { 2, 257 }, { 3, 257 }, { 4, 258 },
                                                    { 8, 261 }, { 2047, 256 + 1279 } };
        for (const auto& [column, bin] : columnToBin)
        {
            EXPECT_FLOAT_EQ (v.view.getBuckets()[(size_t) column].peak, recording->truePeak[(size_t) bin]) << column;
            EXPECT_FLOAT_EQ (v.view.getBuckets()[(size_t) column].rms, std::sqrt (recording->meanSquare[(size_t) bin]))
                << column;
        }
    }

    // Only the view range, the lane width and the recording invalidate the envelope.
    TEST (CutViewEnvelope, RebuiltOnlyWhenTheViewChanges)
    {
        ViewWithRecording v (makeSilentRecording (100.0));
        juce::Image image (juce::Image::ARGB, 1000, 400, true);
        juce::Graphics g (image);
        v.view.paintEntireComponent (g, true);
        ASSERT_TRUE (v.view.areBucketsValid());

        v.view.setCut (20.0, 50.0);
        v.view.setPlayhead (30.0);
        EXPECT_TRUE (v.view.areBucketsValid());

        v.view.setViewRange (10.0, 20.0);
        EXPECT_FALSE (v.view.areBucketsValid());
        v.view.paintEntireComponent (g, true);
        EXPECT_TRUE (v.view.areBucketsValid());

        v.view.setSize (900, 400);
        EXPECT_FALSE (v.view.areBucketsValid());
    }

    //==============================================================================
    // 10 s silence, 10 s talk at -45 LUFS, 60 s music at -10 LUFS, 10 s talk, 10 s silence at
    // 44.1 kHz: blocks of 4410, points every 5 blocks. Integrated loudness is the music's
    // (-10), so the threshold is about -30 LUFS. The first point whose 3 s window (blocks
    // 5p - 15 .. 5p + 14) reaches the music (block 200) is p = 38 at 19 s, the last is p = 162
    // at 81 s (window 795 .. 824 still holds music blocks 795 .. 799); talk alone stays below.
    // So the handles go to 19 - 1 = 18 s and 81 + 2 = 83 s.
    TEST (CutViewButtons, FindMusicSkipsSilenceAndTalk)
    {
        auto recording = makeSilentRecording (100.0, 44100.0);
        ASSERT_EQ (recording->blockSize, 4410);
        ASSERT_EQ (recording->blockPower.size(), (size_t) 1000);

        for (size_t b = 0; b < 1000; ++b)
            recording->blockPower[b] = b < 100 || b >= 900 ? 0.0f
                                     : b < 200 || b >= 800 ? cutviewtest::powerOfLufs (-45.0f)
                                                           : cutviewtest::powerOfLufs (-10.0f);

        ViewWithRecording v (recording);
        v.view.findMusicButton.triggerClick();
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return v.view.cutStart > 0.0; }, 5000));

        EXPECT_DOUBLE_EQ (v.view.cutStart, 18.0);
        EXPECT_DOUBLE_EQ (v.view.cutEnd, 83.0);
    }

    TEST (CutViewButtons, ResetAndCutReportThroughTheirCallbacks)
    {
        ViewWithRecording v (makeSilentRecording (100.0));
        int cuts = 0, resets = 0;

        // Unset callbacks are skipped.
        v.view.cutButton.onClick();
        v.view.resetButton.onClick();

        v.view.onCut = [&] { ++cuts; };
        v.view.onReset = [&] { ++resets; };

        v.view.cutButton.triggerClick();
        v.view.resetButton.triggerClick(); // disabled until the owner enables it
        trevanta::testing::pumpFor (100);
        EXPECT_EQ (cuts, 1);
        EXPECT_EQ (resets, 0);

        v.view.resetButton.setEnabled (true);
        v.view.resetButton.triggerClick();
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return resets == 1; }, 5000));
        EXPECT_EQ (cuts, 1);
    }

    TEST (CutViewButtons, TextsInBothLanguages)
    {
        const auto previous = trevanta::setUiLanguage (trevanta::UiLanguage::Spanish);
        CutView view;
        EXPECT_EQ (view.findMusicButton.getButtonText(), juce::String::fromUTF8 ("BUSCAR LA MÚSICA"));
        EXPECT_EQ (view.setStartButton.getButtonText(), juce::String::fromUTF8 ("PONER EL INICIO AQUÍ"));
        EXPECT_EQ (view.resetButton.getTooltip(), juce::String::fromUTF8 ("Recupera la grabación entera."));

        trevanta::setUiLanguage (trevanta::UiLanguage::English);
        view.refreshTexts();
        EXPECT_EQ (view.findMusicButton.getButtonText(), "FIND MUSIC");
        EXPECT_EQ (view.setEndButton.getTooltip(), "Move the right handle to the playhead (key O).");
        EXPECT_EQ (view.cutButton.getButtonText(), "CUT");
        EXPECT_FALSE (view.findMusicButton.getWantsKeyboardFocus());
        EXPECT_FALSE (view.cutButton.getWantsKeyboardFocus());
        trevanta::setUiLanguage (previous);
    }
}
