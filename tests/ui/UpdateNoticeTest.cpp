/*
 * Checks the banner that announces a new release: when it shows, how it lays out its text and
 * three buttons, what a click does, and what it paints. The banners are never put on the desktop;
 * their bounds are read directly and their pixels come from painting into an image. Clicks are
 * delivered through the message loop, so those tests pump it before they look at the result. Skin
 * palette and language are shared by the whole process, so tests that depend on colours load a
 * skin first, and a change of language is undone by LanguageScope.
 */
#include "ui/widgets/UpdateNotice.h"

#include "engine/platform/Launcher.h"
#include "engine/texts/Translation.h"
#include "support/MessagePump.h"
#include "support/PngSheet.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include <gtest/gtest.h>

using namespace trevanta;
using trevanta::updates::Release;

namespace
{
    const Release fullRelease { "1.0.7", "https://orvik.example/trevanta/1.0.7", "https://orvik.example/mac.dmg",
                                "https://orvik.example/win.exe" };

    // Switches the language for the length of a block. It relies on setUiLanguage returning the
    // language that was set before, which the destructor puts back, also when an assertion leaves
    // the test early.
    struct LanguageScope
    {
        explicit LanguageScope (UiLanguage language) : before (setUiLanguage (language)) {}
        ~LanguageScope() { setUiLanguage (before); }
        UiLanguage before;
    };

    // Rows of the image that hold text-coloured pixels inside the area.
    juce::Range<int> textRows (const juce::Image& image, juce::Rectangle<int> area, juce::Colour text)
    {
        int first = -1, last = -1;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);

                // The differences of the three channels are added, so smoothed edges of letters
                // still count if they are close enough: 19 off in each channel makes 57 and
                // counts, 20 in each makes 60 and does not.
                if (std::abs (p.getRed() - text.getRed()) + std::abs (p.getGreen() - text.getGreen())
                        + std::abs (p.getBlue() - text.getBlue()) < 60)
                {
                    if (first < 0)
                        first = y;
                    last = y;
                    // Leaves only the inner loop: one matching pixel is enough for a row. As the
                    // rows are visited from top to bottom, last ends up as the lowest one.
                    break;
                }
            }

        // The end of a juce::Range is exclusive, hence the + 1: text in rows 10 to 18 gives a
        // length of 9. No matching pixel gives an empty range, which callers must check before
        // they compare lengths.
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    juce::Image paintBanner (UpdateNotice& banner)
    {
        // An image needs at least one pixel each way, while the layout test also paints a banner
        // of 0 by 0.
        juce::Image image (juce::Image::RGB, juce::jmax (1, banner.getWidth()), juce::jmax (1, banner.getHeight()), true);
        juce::Graphics g (image);
        // The body of the banner lets a little of its background through, so the image needs a
        // known colour beneath it.
        g.fillAll (SkinPalette::background);
        banner.paintEntireComponent (g, false);
        return image;
    }
}

TEST (UpdateNotice, HiddenUntilAReleaseArrives)
{
    loadSkinPalette (1);
    UpdateNotice banner;
    EXPECT_FALSE (banner.isVisible());
    // The two bytes are the UTF-8 form of ×. They go through CharPointer_UTF8 because a
    // juce::String made from a plain literal expects ASCII.
    EXPECT_EQ (banner.getSkipButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));

    banner.setSize (600, 30);
    banner.setRelease (fullRelease);
    EXPECT_TRUE (banner.isVisible());
    EXPECT_TRUE (banner.getWhatsNewButton().isVisible());
    EXPECT_EQ (banner.getRelease().version, "1.0.7");

    for (auto* button : { &banner.getDownloadButton(), &banner.getWhatsNewButton(), &banner.getSkipButton() })
        EXPECT_FALSE (button->getWantsKeyboardFocus());
}

TEST (UpdateNotice, Layout)
{
    loadSkinPalette (1);

    struct Case
    {
        const char* name;
        int width, height;
        juce::String page;
        juce::Rectangle<int> skip, download, whatsNew, text;
        // This is the button's own flag, not whether there is room for it: in the narrow cases it
        // is true although the button is 0 wide.
        bool whatsNewVisible;
    };

    // The buttons are placed from the right edge. At 600 wide the area ends at 596, so × starts at
    // 596 - 24 = 572, DOWNLOAD at 572 - 4 - 96 = 472 and WHAT'S NEW at 472 - 4 - 104 = 364. The
    // text runs from 12 to 8 px before the last of them, 356, which makes 344. When nothing is
    // left, widths stop at 0 instead of turning negative.
    const Case cases[] = {
        // area (4, 3, 592, 24): × 24 square at the right, 4-px gaps, DOWNLOAD 96, WHAT'S NEW 104.
        { "with a page", 600, 30, fullRelease.page,
          { 572, 3, 24, 24 }, { 472, 3, 96, 24 }, { 364, 3, 104, 24 }, { 12, 2, 344, 26 }, true },
        // No page: WHAT'S NEW hidden, the sentence runs up to 8 px left of DOWNLOAD.
        { "empty page", 600, 30, "",
          { 572, 3, 24, 24 }, { 472, 3, 96, 24 }, {}, { 12, 2, 452, 26 }, false },
        // Narrower than its buttons: DOWNLOAD shrinks to what is left, WHAT'S NEW to nothing.
        { "narrow", 100, 30, fullRelease.page,
          { 72, 3, 24, 24 }, { 4, 3, 64, 24 }, { 4, 3, 0, 24 }, { -4, 2, 0, 26 }, true },
        // Narrower than tall: × keeps the whole inner width.
        { "narrower than tall", 20, 30, fullRelease.page,
          { 4, 3, 12, 24 }, { 4, 3, 0, 24 }, { 4, 3, 0, 24 }, { -4, 2, 0, 26 }, true },
        { "empty", 0, 0, fullRelease.page,
          { 4, 3, 0, 0 }, { 4, 3, 0, 0 }, { 4, 3, 0, 0 }, { -4, 2, 0, 0 }, true },
    };

    for (const auto& c : cases)
    {
        UpdateNotice banner;
        banner.setSize (c.width, c.height);
        auto release = fullRelease;
        release.page = c.page;
        // The release comes after the size, so setRelease has to leave a correct layout without a
        // further resize. This matters for the empty page, where the text takes over the room of
        // the hidden button.
        banner.setRelease (release);

        EXPECT_EQ (banner.getSkipButton().getBounds(), c.skip) << c.name;
        EXPECT_EQ (banner.getDownloadButton().getBounds(), c.download) << c.name;
        EXPECT_EQ (banner.getWhatsNewButton().isVisible(), c.whatsNewVisible) << c.name;

        // A hidden button has no agreed place, so its bounds are not compared and the table leaves
        // them empty.
        if (c.whatsNewVisible)
            EXPECT_EQ (banner.getWhatsNewButton().getBounds(), c.whatsNew) << c.name;

        EXPECT_EQ (banner.getTextArea(), c.text) << c.name;

        // Painting any of these sizes must not trip an assertion.
        paintBanner (banner);
    }
}

TEST (UpdateNotice, LongVersionWrapsOntoASecondLine)
{
    loadSkinPalette (2);
    TrevantaLookAndFeel lookAndFeel;

    const auto linesFor = [&lookAndFeel] (const juce::String& version)
    {
        UpdateNotice banner;
        banner.setLookAndFeel (&lookAndFeel);
        // By the sums of the layout test, WHAT'S NEW starts at 184 here and the text area is 164
        // px wide, from 12 to 176: enough for the short version, too little for the long one.
        banner.setSize (420, 30);
        auto release = fullRelease;
        release.version = version;
        banner.setRelease (release);
        const auto image = paintBanner (banner);
        const auto rows = textRows (image, banner.getTextArea(), SkinPalette::text);
        // JUCE asserts if a LookAndFeel is destroyed while a component still refers to it, so the
        // link is cut as soon as the painting is done.
        banner.setLookAndFeel (nullptr);
        return rows;
    };

    const auto oneLine = linesFor ("1.0.7");
    const auto twoLines = linesFor ("1.0.7.20261226.1234567.89.1011121314.1516171819.2021");

    // Without these two checks a banner that painted no text at all would pass the limit for a
    // single line with a length of 0.
    ASSERT_FALSE (oneLine.isEmpty());
    ASSERT_FALSE (twoLines.isEmpty());
    EXPECT_LE (oneLine.getLength(), 11);
    // Compares the height with that of the single line rather than with a fixed number: if one
    // line covers 9 rows, the wrapped sentence must cover at least 15.
    EXPECT_GE (twoLines.getLength(), oneLine.getLength() + 6) << "the long sentence should take two lines";
}

TEST (UpdateNotice, SkipHidesTheBannerBeforeOnSkipRuns)
{
    loadSkinPalette (1);
    UpdateNotice banner;
    banner.setSize (600, 30);
    banner.setRelease (fullRelease);

    int calls = 0;
    // Starts as true, so only the handler can turn it to false, and only if the banner was already
    // hidden when it ran.
    bool visibleDuringSkip = true;
    Release skipped;

    banner.onSkip = [&] (const Release& release)
    {
        ++calls;
        visibleDuringSkip = banner.isVisible();
        skipped = release;
    };

    // triggerClick only posts the click, so nothing has happened yet when it returns. The handler
    // runs once the message loop is pumped.
    banner.getSkipButton().triggerClick();
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return calls > 0; }, 5000));

    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (visibleDuringSkip);
    EXPECT_FALSE (banner.isVisible());
    EXPECT_EQ (skipped.version, "1.0.7");
    EXPECT_EQ (skipped.page, fullRelease.page);
}

TEST (UpdateNotice, SkipWithoutAReleaseCallsNothing)
{
    UpdateNotice banner;
    int calls = 0;
    banner.onSkip = [&] (const Release&) { ++calls; };
    // Shown by hand, as no release was set. The click must still hide the banner, but there is no
    // release to hand to onSkip.
    banner.setVisible (true);

    banner.getSkipButton().triggerClick();
    // There is no call to wait for here, so the loop runs for a fixed time in which a wrong call
    // would have turned up.
    trevanta::testing::pumpFor (100);

    EXPECT_FALSE (banner.isVisible());
    EXPECT_EQ (calls, 0);
}

TEST (UpdateNotice, ButtonsOpenCheckedAddresses)
{
    struct Case { const char* name; Release release; juce::String download; juce::String whatsNew; };

    const auto home = makerHomePage();

    const Case cases[] = {
        // On Linux DOWNLOAD opens the release page rather than the Windows installer.
        { "full", fullRelease, fullRelease.page, fullRelease.page },
        { "no page", { "1.0.7", "", "", "https://orvik.example/win.exe" }, home, home },
        { "quote", { "1.0.7", "https://orvik.example/\"; touch /tmp/x; \"", "", "https://orvik.example/\"" }, home, home },
        { "command", { "1.0.7", "https://orvik.example/$(touch /tmp/x)", "", "https://orvik.example/$(id)" }, home, home },
        { "file scheme", { "1.0.7", "file:///usr/bin/xterm", "", "file:///usr/bin/xterm" }, home, home },
    };

    for (const auto& c : cases)
    {
        UpdateNotice banner;
        juce::StringArray opened;
        // Takes the place of the real launcher, so no browser opens and the address can be read
        // back. Returning true reports that the opening succeeded.
        banner.openAddress = [&opened] (const juce::String& address) { opened.add (address); return true; };
        banner.setSize (600, 30);
        banner.setRelease (c.release);

        banner.getDownloadButton().triggerClick();
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return opened.size() == 1; }, 5000)) << c.name;
        EXPECT_EQ (opened[0], c.download) << c.name;

        // WHAT'S NEW is hidden without a page, but its handler still falls back to the home page.
        banner.getWhatsNewButton().triggerClick();
        // The list keeps the address of the first click, so the second click is recognised by a
        // size of 2 and its address stands at index 1.
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return opened.size() == 2; }, 5000)) << c.name;
        EXPECT_EQ (opened[1], c.whatsNew) << c.name;

        EXPECT_TRUE (banner.isVisible()) << "DOWNLOAD and WHAT'S NEW leave the banner up";
    }
}

TEST (UpdateNotice, RefreshTextsFollowsTheLanguageAndSkin)
{
    loadSkinPalette (0);
    UpdateNotice banner;

    {
        const LanguageScope spanish (UiLanguage::Spanish);
        // The skin changes after the banner was built under skin 0, so the colours checked below
        // show that refreshTexts reads the palette again.
        loadSkinPalette (2);
        banner.refreshTexts();

        EXPECT_EQ (banner.getDownloadButton().getButtonText(), "DESCARGAR");
        EXPECT_EQ (banner.getWhatsNewButton().getButtonText(), "NOVEDADES");
        EXPECT_EQ (banner.getSkipButton().getTooltip(), juce::String (juce::CharPointer_UTF8 ("Omitir esta versi\xc3\xb3n")));
        EXPECT_EQ (banner.getDownloadButton().findColour (juce::TextButton::buttonColourId), SkinPalette::accent);
        EXPECT_EQ (banner.getDownloadButton().findColour (juce::TextButton::textColourOffId), SkinPalette::textOnAccent());
    }

    // The block has ended and the earlier language is back, but the buttons take up the change
    // only through this second call.
    banner.refreshTexts();
    EXPECT_EQ (banner.getDownloadButton().getButtonText(), "DOWNLOAD");
    EXPECT_EQ (banner.getDownloadButton().getTooltip(), "Free update: install it over your current version.");
    EXPECT_EQ (banner.getSkipButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
}

TEST (UpdateNotice, PaintsItsBodyAndOutline)
{
    loadSkinPalette (1);
    TrevantaLookAndFeel lookAndFeel;
    UpdateNotice banner;
    banner.setLookAndFeel (&lookAndFeel);
    banner.setSize (600, 30);
    banner.setRelease (fullRelease);

    const auto image = paintBanner (banner);
    // The expected body is the card colour laid over the background at 245 of 255, about 96
    // percent. For a channel that is 0 in the background and 100 in the card, that makes 96.
    const auto body = SkinPalette::background.interpolatedWith (SkinPalette::card, 245.0f / 255.0f);
    // At x 300 the pixel lies left of WHAT'S NEW, which starts at 364, and row 5 is clear of the
    // outline on the top edge.
    const auto inside = image.getPixelAt (300, 5);

    EXPECT_NEAR (inside.getRed(), body.getRed(), 3);
    EXPECT_NEAR (inside.getGreen(), body.getGreen(), 3);
    EXPECT_NEAR (inside.getBlue(), body.getBlue(), 3);

    // The accent outline on the top edge: nearer the accent than the body is.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()); };

    // Asks for less than half the distance instead of the accent itself, so an outline that is
    // blended with what lies beneath still passes. If the body is 300 away from the accent, the
    // edge must be less than 150 away.
    EXPECT_LT (distance (image.getPixelAt (300, 0), SkinPalette::accent), distance (inside, SkinPalette::accent) / 2);

    banner.setLookAndFeel (nullptr);
}

// One sheet per skin with the banner in both languages, with and without WHAT'S NEW, at the
// window's width and narrow, for a reviewer to look at.
TEST (UpdateNotice, WritesASheetPerSkin)
{
    for (int skin = 0; skin < 3; ++skin)
    {
        loadSkinPalette (skin);
        TrevantaLookAndFeel lookAndFeel;

        // Four banners in each of two languages, 44 px apart, after a margin of 8: 360 px in all.
        // The last banner starts at 8 + 7 * 44 = 316 and ends at 346. A further case or language
        // needs a change here, or it falls off the sheet.
        juce::Image sheet (juce::Image::RGB, 640, 4 * 2 * 44 + 8, true);
        juce::Graphics g (sheet);
        g.fillAll (SkinPalette::background);

        int y = 8;

        for (const auto language : { UiLanguage::English, UiLanguage::Spanish })
        {
            const LanguageScope scope (language);

            for (const auto& [width, page, version] : { std::tuple { 600, fullRelease.page, juce::String ("1.0.7") },
                                                        std::tuple { 600, juce::String(), juce::String ("1.0.7") },
                                                        std::tuple { 420, fullRelease.page, juce::String ("1.0.7.20261226.1234567.89.1011121314.1516171819") },
                                                        std::tuple { 260, fullRelease.page, juce::String ("1.0.7") } })
            {
                UpdateNotice banner;
                banner.setLookAndFeel (&lookAndFeel);
                banner.setBounds (8, y, width, 30);
                banner.setRelease ({ version, page, "", "" });
                banner.refreshTexts();

                // Puts the origin back at the end of each round. Otherwise the shifts would add
                // up, and the second banner would land at (16, 60) instead of (8, 52).
                juce::Graphics::ScopedSaveState state (g);
                // paintEntireComponent draws from the origin of the graphics context and takes no
                // account of the banner's own position, so setBounds alone would put every banner
                // in the same corner.
                g.setOrigin (8, y);
                banner.paintEntireComponent (g, false);
                banner.setLookAndFeel (nullptr);
                y += 44;
            }
        }

        const auto file = juce::File (TREVANTA_BUILD_FOLDER).getChildFile ("ui-widgets")
                              .getChildFile ("update-banner-" + juce::String (skin) + ".png");
        // Only the writing of the file is tested; a change in how the banners look does not fail
        // this test.
        EXPECT_TRUE (trevanta::testing::writePng (sheet, file));
    }
}
