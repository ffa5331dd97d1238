// The stored window placement and its fitting onto the displays that are present. Expected
// bounds are worked out by hand from the display sizes, the frame and the centring rule.
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

using trevanta::computeWindowPlacement;
using trevanta::FrameInsets;
using trevanta::WindowState;

namespace
{
    using Areas = std::vector<juce::Rectangle<int>>;

    struct PlacementCase
    {
        const char* name;
        const char* text;
        Areas areas;
        int preferred;
        float scale;
        juce::Rectangle<int> bounds;
        int minimumWidth, minimumHeight;
        bool fullScreen;
    };

    void PrintTo (const PlacementCase& c, std::ostream* os) { *os << c.name; }

    class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};
}

TEST_P (PlacementTable, GivesTheExpectedPlacement)
{
    const auto& c = GetParam();
    const auto p = computeWindowPlacement (c.text, c.areas, c.preferred, FrameInsets {});

    EXPECT_FLOAT_EQ (p.scale, c.scale);
    EXPECT_EQ (p.bounds, c.bounds) << p.bounds.toString();
    EXPECT_EQ (p.minimumWidth, c.minimumWidth);
    EXPECT_EQ (p.minimumHeight, c.minimumHeight);
    EXPECT_EQ (p.fullScreen, c.fullScreen);
}

INSTANTIATE_TEST_SUITE_P (WindowPlacement, PlacementTable, ::testing::Values (
    // Centred in 1920 - 16 by 1080 - 40: ((1904 - 1180) / 2 + 8, (1040 - 780) / 2 + 32).
    PlacementCase { "NoTextFullHd", "", { { 0, 0, 1920, 1080 } }, 0, 1.0f, { 370, 162, 1180, 780 }, 1000, 600, false },
    // 720 - 40 = 680 rows free: the height is cut, the width still fits.
    PlacementCase { "NoText720p", "", { { 0, 0, 1280, 720 } }, 0, 1.0f, { 50, 32, 1180, 680 }, 1000, 600, false },
    // 560 free rows: scale floor (100 * 560 / 604) / 100 = 0.92; area 1113 x 652, insets 35 9 9 9.
    PlacementCase { "NoTextNetbook", "", { { 0, 0, 1024, 600 } }, 0, 0.92f, { 9, 35, 1095, 608 }, 1000, 600, false },
    PlacementCase { "StoredRestoresExactly", "100 80 1180 780 1.000", { { 0, 0, 1920, 1080 } }, 0, 1.0f, { 100, 80, 1180, 780 }, 1000, 600, false },
    // Frame right edge 1800 + 1180 + 8 > 1920: frame left goes to 1904 - 1180 = 724, client x 732.
    PlacementCase { "PastTheRightEdgeMovesLeft", "1800 300 1180 700 1.000", { { 0, 0, 1920, 1080 } }, 0, 1.0f, { 732, 300, 1180, 700 }, 1000, 600, false },
    // Frame top 10 - 32 < 0: frame top goes to 0, client y 32.
    PlacementCase { "AboveTheTopMovesDown", "200 10 1180 700 1.000", { { 0, 0, 1920, 1080 } }, 0, 1.0f, { 200, 32, 1180, 700 }, 1000, 600, false },
    // On the second display (x 1920..3840) the stored place is kept there.
    PlacementCase { "SecondDisplayKept", "2000 100 1180 780 1.000 max", { { 0, 0, 1920, 1080 }, { 1920, 0, 1920, 1080 } }, 0, 1.0f, { 2000, 100, 1180, 780 }, 1000, 600, true },
    // The display it was on is gone: default size centred on the main (second) display, still full screen.
    PlacementCase { "UnpluggedDisplayFallsBackKeepsMax", "5000 100 1180 780 1.000 max", { { 0, 0, 1280, 1024 }, { 1280, 0, 1920, 1080 } }, 1, 1.0f, { 1650, 162, 1180, 780 }, 1000, 600, true },
    // A preferred index out of range is clamped.
    PlacementCase { "PreferredClamped", "", { { 0, 0, 1920, 1080 } }, 7, 1.0f, { 370, 162, 1180, 780 }, 1000, 600, false },
    // Too small even at 0.5 (200 / 604 = 0.33): scale 0.5, logical area 1600 x 480, insets 64 16 16 16,
    // free 1568 x 400: the height and its minimum follow what is free.
    PlacementCase { "TinyDisplay", "", { { 0, 0, 800, 240 } }, 0, 0.5f, { 210, 64, 1180, 400 }, 1000, 400, false },
    // Saved at scale 1 on a display that now needs 0.92: the bounds become 109 87 1087 543 in logical
    // pixels, the height is raised to the 600 minimum, and the frame is pulled back into the free
    // 1095 x 608 (left 100 -> 8, top 52 -> 8).
    PlacementCase { "RescaledToTheNewScale", "100 80 1000 500 1.000", { { 0, 0, 1024, 600 } }, 0, 0.92f, { 17, 43, 1087, 600 }, 1000, 600, false },
    PlacementCase { "NoDisplayKeepsStored", "-300 40 800 600 0.750", {}, 0, 1.0f, { -300, 40, 800, 600 }, 1000, 600, false },
    PlacementCase { "NoDisplayNoText", "", {}, 0, 1.0f, { 60, 60, 1180, 780 }, 1000, 600, false }
), [] (const auto& info) { return std::string (info.param.name); });

TEST (WindowPlacement, UiScaleSteps)
{
    EXPECT_FLOAT_EQ (trevanta::uiScaleForDisplay ({ 0, 0, 1016, 640 }, {}), 1.0f);   // exactly the minimum free
    EXPECT_FLOAT_EQ (trevanta::uiScaleForDisplay ({ 0, 0, 1015, 640 }, {}), 0.99f);  // 600 / 604 = 0.993
    EXPECT_FLOAT_EQ (trevanta::uiScaleForDisplay ({ 0, 0, 16, 640 }, {}), 0.5f);     // nothing free
    EXPECT_FLOAT_EQ (trevanta::uiScaleForDisplay ({ 0, 0, 400, 640 }, {}), 0.5f);    // 0.38 -> 0.5
}

TEST (WindowPlacement, PickDisplayLargestOverlapEarlierOnTie)
{
    const std::vector<juce::Rectangle<int>> areas { { 0, 0, 1000, 1000 }, { 1000, 0, 1000, 1000 } };
    // Frame from 592 to 1408: 408 columns on each display -> the earlier one.
    EXPECT_EQ (trevanta::pickDisplayForBounds ({ 600, 100, 800, 300, 1.0f, false }, areas, {}), 0);
    EXPECT_EQ (trevanta::pickDisplayForBounds ({ 700, 100, 800, 300, 1.0f, false }, areas, {}), 1);
    EXPECT_EQ (trevanta::pickDisplayForBounds ({ 5000, 100, 800, 300, 1.0f, false }, areas, {}), -1);
    // A frame that only touches an edge overlaps nothing.
    EXPECT_EQ (trevanta::pickDisplayForBounds ({ 2008, 100, 800, 300, 1.0f, false }, areas, {}), -1);
    // Stored at 0.5: x 1500 is 750 unscaled, on the first display.
    EXPECT_EQ (trevanta::pickDisplayForBounds ({ 1500, 100, 200, 300, 0.5f, false }, areas, {}), 0);
}

TEST (WindowState, BadTextsAreIgnored)
{
    const char* bad[] = {
        "100 80 1180 780 1.250",            // scale above 1
        "100 80 50 780 1.000",              // too narrow
        "100 80 1180 780 1.000 max extra",  // a seventh token
        "100 80 1180 780 1.000 MAX",        // letter case counts
        "+100 80 1180 780 1.000",           // a plus sign
        "100 80 1180 780 0.499",            // scale below 0.5
        "100 80 1180 780 0.000",            // no non-zero digit
        "100 80 1180 780 1..0",             // two points
        "100 80 1180 780",                  // four tokens
        "100 80 1180 780 1.000 fs",
        "1000000 80 1180 780 1.000",        // seven digits
        "100 80 1180 20001 1.000",          // too tall
        "100 80 11a0 780 1.000",
        "-- 80 1180 780 1.000",
        "100 80 1180 780 1.0000000",        // nine characters
        "",
    };
    for (const auto* text : bad)
        EXPECT_FALSE (trevanta::parseWindowState (text).has_value()) << text;

    // 101 characters: the same good text padded with blanks is refused by its length alone.
    const juce::String good ("100 80 1180 780 1.000");
    EXPECT_TRUE (trevanta::parseWindowState (good + juce::String::repeatedString (" ", 100 - good.length())).has_value());
    EXPECT_FALSE (trevanta::parseWindowState (good + juce::String::repeatedString (" ", 101 - good.length())).has_value());

    // A bad text places like no text at all.
    const auto p = computeWindowPlacement ("100 80 1180 780 1.250", { { 0, 0, 1920, 1080 } }, 0, {});
    EXPECT_EQ (p.bounds, juce::Rectangle<int> (370, 162, 1180, 780));
}

TEST (WindowState, GoodTextsParse)
{
    const auto s = trevanta::parseWindowState ("  -40   -7 1180 780 0.92 max ");
    ASSERT_TRUE (s.has_value());
    EXPECT_EQ (s->x, -40);
    EXPECT_EQ (s->y, -7);
    EXPECT_EQ (s->width, 1180);
    EXPECT_EQ (s->height, 780);
    EXPECT_FLOAT_EQ (s->scale, 0.92f);
    EXPECT_TRUE (s->fullScreen);

    ASSERT_TRUE (trevanta::parseWindowState ("100000 -100000 100 20000 .5").has_value());
}

TEST (WindowState, FormatAndParseRoundTrip)
{
    const WindowState states[] = {
        { 370, 162, 1180, 780, 1.0f, false },
        { 370, 162, 1180, 780, 1.0f, true },
        { -1920, -5, 100, 20000, 0.5f, false },
        { 9, 35, 1095, 608, 0.92f, true },
        { 100000, 100000, 20000, 100, 0.75f, false },
    };
    const char* expected[] = {
        "370 162 1180 780 1.000",
        "370 162 1180 780 1.000 max",
        "-1920 -5 100 20000 0.500",
        "9 35 1095 608 0.920 max",
        "100000 100000 20000 100 0.750",
    };

    for (size_t i = 0; i < std::size (states); ++i)
    {
        const auto text = trevanta::formatWindowState (states[i]);
        EXPECT_EQ (text, juce::String (expected[i]));

        const auto back = trevanta::parseWindowState (text);
        ASSERT_TRUE (back.has_value()) << text;
        EXPECT_EQ (back->x, states[i].x);
        EXPECT_EQ (back->y, states[i].y);
        EXPECT_EQ (back->width, states[i].width);
        EXPECT_EQ (back->height, states[i].height);
        EXPECT_FLOAT_EQ (back->scale, states[i].scale);
        EXPECT_EQ (back->fullScreen, states[i].fullScreen);
        EXPECT_EQ (trevanta::formatWindowState (*back), text);
    }
}

TEST (WindowState, TextsThatAreNotUtf8AreNoState)
{
    // juce::Strings holding these bytes as they are, as JUCE's XML reading made them from a
    // damaged settings file. JUCE's own string functions read past the end of some of them.
    const auto rawString = [] (const std::string& bytes)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
    };

    const std::string good = "100 80 1180 780 1.000";
    const std::string bad[] = {
        good + "\xA0",
        "\xA0",
        "100 80 1180\xC0\x89" "780 1.000",                  // an overlong tab between two tokens
        "100 80 1180 780 1.000\xC0\xA0max",                 // an overlong blank before "max"
        "100 80 1180 780 1.00\xC0\xB0",                     // an overlong "0"
        "100 80 1180 780 1.000 ma\xF0",                      // a lead byte at the very end
        "100 80 1180 780 1.000\xE7\xFF\xFF\xFF",
        "\xED\xA0\x80 100 80 1180 780 1.000",               // a surrogate
        "100 80 1180 780 1.000\xEF\xBC\x90",                 // a full-width digit
        std::string (300, '\xFF'),
        std::string (100, '\xC0'),
    };

    for (const auto& bytes : bad)
        EXPECT_FALSE (trevanta::parseWindowState (rawString (bytes)).has_value()) << juce::String::toHexString (bytes.data(), (int) bytes.size());

    // Valid UTF-8 outside ASCII counts by characters for the length and is never a state.
    EXPECT_FALSE (trevanta::parseWindowState (juce::String::fromUTF8 ("100 80 1180 780 1.000 m\xC3\xA1x")).has_value());
    EXPECT_TRUE (trevanta::parseWindowState (rawString (good)).has_value());
}
