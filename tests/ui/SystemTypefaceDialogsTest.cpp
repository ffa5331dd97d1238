// The program's alerts and JUCE's own file browser: each text in the display font, and in the
// system typeface only where the display font lacks a character (checked against the embedded
// font's character map as FreeType reads it); the skin's colours in the browser; answers of
// the OK / Cancel question; sheets of both in every skin and language (ui-widgets/alerts-*.png,
// ui-widgets/file-browser-*.png in the build folder).
#include "ui/SystemTypefaceDialogs.h"

#include "support/ExportFixtures.h"
#include "support/MessagePump.h"
#include "support/PngSheet.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Skin.h"
#include "ui/MainComponent.h"

#include <TrevantaBinaryData.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <optional>
#include <vector>

using namespace trevanta;

namespace
{
    // Dark pixels of the text drawn in black on white.
    int inkOf (const juce::String& text, const juce::Font& font)
    {
        // Text starts at x 4 on a baseline at y 28; whatever runs past the 400 by 40 image is
        // clipped and so not counted.
        juce::Image image (juce::Image::RGB, 400, 40, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawSingleLineText (text, 4, 28);

        // Edge pixels that smoothing leaves lighter than mid grey are not counted, so this is a
        // low estimate of the ink. Callers should compare it with a loose minimum, not an exact
        // number.
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                    ++ink;
        return ink;
    }
}

TEST (SystemTypefaceDialogs, EachTextOfAnAlertIsInTheDisplayFontUnlessItCannotDrawIt)
{
    loadSkinPalette (1);
    const auto display = getDisplayTypeface()->getName();
    const auto system = getSystemTypeface()->getName();
    // If the two names were equal, the typeface checks below would pass whichever face was picked.
    ASSERT_NE (display, system);

    // Title and message pick their typeface separately, so each has its own flag. In the fourth
    // case a Latin title keeps the display font over a Hebrew message; the fifth has it the other
    // way round.
    struct Case { juce::String title, message; bool titleInDisplay, messageInDisplay; };

    const Case cases[] = {
        { "Export failed", "Can't write to set.wav.", true, true },
        { juce::String (juce::CharPointer_UTF8 ("La exportaci\xc3\xb3n ha fallado")),
          juce::String (juce::CharPointer_UTF8 ("No se puede escribir en a\xc3\xb1o.wav.")), true, true },
        // The embedded font has Cyrillic; it has no Hebrew and no CJK.
        { "Trevanta", juce::String (juce::CharPointer_UTF8 ("\xd0\x9d\xd0\xbe\xd1\x87\xd1\x8c.flac already exists.")), true, true },
        { "Trevanta", juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.flac already exists.")), true, false },
        { juce::String (juce::CharPointer_UTF8 ("\xe5\xa4\x9c.wav")), "Export failed", false, true },
    };

    for (const auto& c : cases)
    {
        // Made anew for each case, so that no text of the case before can decide a font.
        DialogLookAndFeel lookAndFeel;
        // The font getters take no text, so the look and feel has to be told both texts before it
        // is asked.
        lookAndFeel.setAlertTexts (c.title, c.message);

        EXPECT_EQ (lookAndFeel.getAlertWindowTitleFont().getTypefaceName(), c.titleInDisplay ? display : system) << c.title;
        EXPECT_EQ (lookAndFeel.getAlertWindowMessageFont().getTypefaceName(), c.messageInDisplay ? display : system) << c.message;
        EXPECT_FLOAT_EQ (lookAndFeel.getAlertWindowTitleFont().getHeight(), 17.0f);
        EXPECT_FLOAT_EQ (lookAndFeel.getAlertWindowMessageFont().getHeight(), 14.0f);
        // This font does not follow the texts: it stays the display font even in the cases where
        // the title or the message needs the system face.
        EXPECT_EQ (lookAndFeel.getAlertWindowFont().getTypefaceName(), display);
    }
}

TEST (SystemTypefaceDialogs, TheDisplayFontsCharacterMapIsReadAsFreeTypeReadsIt)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);
    // FreeType reads the font from this memory without copying it, so the data must outlive the
    // face. Index 0 takes the first face in the data.
    ASSERT_EQ (FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (TrevantaBinaryData::InterBold_otf),
                                   (FT_Long) TrevantaBinaryData::InterBold_otfSize, 0, &face), 0);

    int agreed = 0, drawable = 0;

    // From the space up to 0x1ffff, that is the basic plane and the first one after it. Control
    // characters below 0x20 stay out; newline and tab get their own check after the loop.
    for (juce::juce_wchar c = 0x20; c < 0x20000; ++c)
    {
        // Surrogates (0xd800 to 0xdfff) are halves of UTF-16 pairs, not characters. The added
        // characters are accepted by displayFontCanDraw but may be absent from the embedded map.
        // The comparison is with the whole string, so it skips a character only while that string
        // holds just that one.
        if (c == 0x7f || (c >= 0xd800 && c < 0xe000) || juce::String::charToString (c) == getDisplayTypefaceAddedCharacters())
            continue;

        // FreeType answers glyph index 0 for a character that the map lacks.
        const bool freeType = FT_Get_Char_Index (face, (FT_ULong) c) != 0;
        const bool ours = displayFontCanDraw (juce::String::charToString (c));
        // A mismatch does not end the loop, so one run reports all the characters that differ,
        // each by its code in hexadecimal.
        EXPECT_EQ (ours, freeType) << std::hex << (int) c;
        agreed += ours == freeType ? 1 : 0;
        drawable += ours ? 1 : 0;
    }

    // The face goes before the library: FT_Done_FreeType also destroys the faces it still holds,
    // so the other order would release this one twice.
    FT_Done_Face (face);
    FT_Done_FreeType (library);

    // The loop would also pass if both sides found nothing at all to draw; this minimum rules that
    // out.
    EXPECT_GT (drawable, 500);   // Latin, with the Spanish letters and the window's symbols
    // The answer is for the whole string. Newline and tab have no shape of their own and must not
    // push a text into the system face.
    EXPECT_TRUE (displayFontCanDraw (juce::String (juce::CharPointer_UTF8 ("Espa\xc3\xb1ol \xe2\x88\x92 \xe2\x9c\x93\n\t"))));
    EXPECT_TRUE (displayFontCanDraw (getDisplayTypefaceAddedCharacters()));
    // Empty text counts as drawable, since no character in it is lacking.
    EXPECT_TRUE (displayFontCanDraw ({}));
}

TEST (SystemTypefaceDialogs, FileNamesTheDisplayFontCannotDrawAreDrawn)
{
    // The outline a font draws for one character.
    const auto outlineOf = [] (const juce::Font& font, juce::juce_wchar c)
    {
        juce::GlyphArrangement glyphs;
        // Each character is laid out at the same origin, so two outlines differ by their shape and
        // not by their position.
        glyphs.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
        juce::Path path;
        // With no glyph the path stays empty and its text form too, which the isEmpty check below
        // reports for the system face.
        if (glyphs.getNumGlyphs() > 0)
            glyphs.getGlyph (0).createPath (path);
        // The text form lists the path's points, so comparing strings compares the whole shape.
        return path.toString();
    };

    // Hebrew shin, Armenian ayb and Georgian an: the system's face has all three, each its own
    // shape; the display font draws the same empty box for every one of them.
    const juce::juce_wchar letters[] = { 0x05e9, 0x0531, 0x10d0 };
    const auto system = makeSystemFont (20.0f);
    const auto display = makeFont (20.0f);

    for (size_t i = 0; i < 3; ++i)
    {
        // The index wraps: for i = 2 it is (2 + 1) % 3 = 0, so the last letter is compared with
        // the first and all three pairs are covered.
        const auto next = letters[(i + 1) % 3];
        EXPECT_FALSE (outlineOf (system, letters[i]).isEmpty());
        EXPECT_NE (outlineOf (system, letters[i]), outlineOf (system, next));
        // Equal outlines also show that no other face steps in for the display font: borrowed
        // letters would have different shapes.
        EXPECT_EQ (outlineOf (display, letters[i]), outlineOf (display, next));
    }

    EXPECT_GT (inkOf (juce::String::charToString (letters[0]) + "set.wav", system), 40);
}

TEST (SystemTypefaceDialogs, TextBoxesOfADialogFollowTheirText)
{
    loadSkinPalette (1);
    DialogLookAndFeel lookAndFeel;
    const auto display = getDisplayTypeface()->getName();
    const auto system = getSystemTypeface()->getName();

    juce::Component dialog;
    // A level in between, so that useDialogLookIn has to reach the editor below the dialog's
    // direct children.
    juce::Component inner;
    juce::TextEditor editor;
    // Set before the look is applied: the first font check is about text that was already in the
    // box, with no message loop run in between.
    editor.setText ("set.wav");
    inner.addAndMakeVisible (editor);
    dialog.addAndMakeVisible (inner);

    useDialogLookIn (dialog, lookAndFeel);

    EXPECT_EQ (&dialog.getLookAndFeel(), &lookAndFeel);
    EXPECT_EQ (editor.getFont().getTypefaceName(), display);

    // Typed (or set) names switch the box's font as its text needs.
    const std::pair<const char*, bool> typed[] = {
        { "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.wav", false },   // Hebrew
        { "\xd0\x9d\xd0\xbe\xd1\x87\xd1\x8c.wav", true },    // Cyrillic, which the display font has
        { "noche (Leveled).wav", true },
        { "\xe5\xa4\x9c.flac", false },                              // CJK
        { "a\xc3\xb1o.aif", true },                                   // Spanish
    };

    for (const auto& [text, inDisplay] : typed)
    {
        editor.setText (juce::String (juce::CharPointer_UTF8 (text)), true);   // told to listeners by a message
        const auto wanted = inDisplay ? display : system;
        // The font changes when the message arrives, hence the wait. The list needs system,
        // display, display, system, display in turn, so the box has to switch in both directions;
        // the third name finds its font already in place.
        EXPECT_TRUE (trevanta::testing::pumpUntil ([&] { return editor.getFont().getTypefaceName() == wanted; }, 5000))
            << text << ": " << editor.getFont().getTypefaceName();
    }

    // The dialog lets go of the look and feel before either is destroyed; JUCE asserts in debug
    // builds if a look and feel dies while something still refers to it.
    dialog.setLookAndFeel (nullptr);
}

TEST (SystemTypefaceDialogs, AlertAnswersOkAndCancel)
{
    loadSkinPalette (1);

    for (const bool pressOk : { true, false })
    {
        int answers = 0;
        // Starts as the opposite of the expected answer, so a callback that did not pass its value
        // on would fail. With pressOk true it starts false and has to become true.
        bool answer = ! pressOk;

        showSystemTypefaceOkCancel (juce::MessageBoxIconType::QuestionIcon, "Trevanta",
                                    juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.flac already exists.")),
                                    nullptr, [&] (bool ok) { ++answers; answer = ok; });

        // The show call returns with the question still open, so the window is picked up as the
        // modal component. The cast gives null both when nothing is modal and when something else
        // is.
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getNumButtons(), 2);
        // A Hebrew name: the display font has no Hebrew.
        EXPECT_EQ (window->getLookAndFeel().getAlertWindowMessageFont().getTypefaceName(), getSystemTypeface()->getName());
        EXPECT_EQ (window->getLookAndFeel().getAlertWindowTitleFont().getTypefaceName(), getDisplayTypeface()->getName());

        // The modal result stands in for a click: 1 is OK, 0 is Cancel. The callback comes through
        // the message loop, so the answer is read after pumping.
        window->exitModalState (pressOk ? 1 : 0);
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return answers == 1; }, 5000));
        EXPECT_EQ (answer, pressOk);
    }

    // The question's way out speaks the language of the window.
    for (const auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        // Set before the question is opened, so that its buttons are made in this language.
        setUiLanguage (language);
        showSystemTypefaceOkCancel (juce::MessageBoxIconType::QuestionIcon, "Trevanta", "set.flac", nullptr, nullptr);
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (window->getNumButtons(), 2);
        juce::StringArray texts;
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                texts.add (button->getButtonText());
        // StringArray compares whole strings, so "Cancelar" does not pass for "Cancel" and the two
        // languages are really told apart.
        EXPECT_TRUE (texts.contains (language == UiLanguage::Spanish ? "Cancelar" : "Cancel")) << texts.joinIntoString (", ");
        window->exitModalState (0);
        // This question was opened with a null callback, so there is no answer to wait for. A
        // fixed time lets JUCE finish closing the box before the next one opens.
        trevanta::testing::pumpFor (50);
    }
    // The language is shared by the whole program, so it is put back for the tests that follow.
    setUiLanguage (UiLanguage::English);

    showSystemTypefaceAlert (juce::MessageBoxIconType::WarningIcon, "Export failed", "Can't write to set.wav.", nullptr);
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getNumButtons(), 1);
    alert->exitModalState (1);
    trevanta::testing::pumpFor (100);
}

TEST (SystemTypefaceDialogs, JucesFileBrowserTakesTheDialogLook)
{
    loadSkinPalette (1);
    DialogLookAndFeel lookAndFeel;

    // Save mode gives the browser its file name box. The path supplies both the folder to show and
    // the proposed name, "set.wav".
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("set.wav"),
                                        nullptr, nullptr);
    browser.setSize (600, 400);
    useDialogLookIn (browser, lookAndFeel);

    int editors = 0;
    // A std::function rather than auto, because the lambda calls itself by name.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        {
            ++editors;
            // Just the typeface names are compared, so the height of 14 given here does not have
            // to match the box's.
            EXPECT_EQ (editor->getFont().getTypefaceName(), makeFontFor (editor->getText(), 14.0f).getTypefaceName())
                << editor->getText();
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (browser);

    EXPECT_GE (editors, 1);   // the file name box, at least
    EXPECT_EQ (&browser.getLookAndFeel(), &lookAndFeel);

    // Its rows are drawn by the look and feel, a Hebrew name in the system face: it leaves ink.
    juce::Image image (juce::Image::RGB, 300, 20, true);
    {
        // The Graphics ends with this block, so that drawing is finished before the pixels are
        // read.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        // The contents refer to the thread and the list to the contents, so they are declared in
        // this order and destroyed in reverse.
        juce::TimeSliceThread scanner ("scanner");                  // never started: nothing is listed
        juce::DirectoryContentsList contents (nullptr, scanner);
        juce::FileListComponent list (contents);                      // only for its colours
        list.setColour (juce::DirectoryContentsDisplayComponent::textColourId, juce::Colours::black);
        // No icon, size or date is passed and the row is neither a folder nor selected, so the
        // name is the text that can leave dark pixels.
        lookAndFeel.drawFileBrowserRow (g, 300, 20, {}, juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.wav")),
                                        nullptr, {}, {}, false, false, 0, list);
    }
    int ink = 0;
    // Counting starts at x = 40, so that anything drawn at the row's left edge is not taken for
    // the name.
    for (int y = 0; y < 20; ++y)
        for (int x = 40; x < 300; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                ++ink;
    EXPECT_GT (ink, 30);

    browser.setLookAndFeel (nullptr);
}

namespace
{
    /** The alerts the program shows, in the current language, each with its buttons. */
    struct AlertCase
    {
        juce::String title, message;
        // Decides both the call that shows the alert and the buttons expected: two for a question,
        // one for a plain alert.
        bool withCancel;
        bool messageInDisplay;   // the display font draws the whole message
    };

    std::vector<AlertCase> programAlerts()
    {
        // One Hebrew word among Latin letters is enough to move the whole message to the system
        // face.
        const auto hebrew = juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d (Leveled).flac"));
        const auto cyrillic = juce::String (juce::CharPointer_UTF8 ("\xd0\x9d\xd0\xbe\xd1\x87\xd1\x8c (Leveled).wav"));
        const auto cjk = juce::String (juce::CharPointer_UTF8 ("\xe5\xa4\x9c\xe3\x81\xae\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88.aif"));

        // The texts are translated at the time of the call, so the language has to be set first
        // and the list made again for each language. The titles must all be drawable by the
        // display font, as the sheet test expects that face for each of them.
        return {
            { translate ("Export failed"), translateWithArg ("Can't write to %1.", "night set (Leveled).wav"), false, true },
            { "Trevanta", translate ("Pick another name: Trevanta never overwrites the original recording."), false, true },
            { "Trevanta", translateWithArg ("%1 already exists. Do you want to replace it?", cyrillic), true, true },
            { "Trevanta", translateWithArg ("%1 already exists. Do you want to replace it?", hebrew), true, false },
            { translate ("Export failed"), translateWithArg ("Can't write to %1.", cjk), false, false },
            { translate ("Updates"), translateWithArg ("You have the latest version of Trevanta (%1).", "1.0.0"), false, true },
        };
    }
}

TEST (SystemTypefaceDialogs, SheetsOfTheAlertsInEverySkinAndLanguage)
{
    const auto display = getDisplayTypeface()->getName();
    const auto system = getSystemTypeface()->getName();
    // The macro has to be a string literal, since it is joined with the rest of the path at
    // compile time.
    const juce::File folder (TREVANTA_BUILD_FOLDER "/ui-widgets");

    for (const auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        setUiLanguage (language);

        for (const int skin : { 0, 1, 2 })
        {
            // Loaded before the alerts are shown and before the sheet is filled, which reads its
            // background from the same shared palette.
            loadSkinPalette (skin);
            const auto alerts = programAlerts();

            // One column of alerts per sheet, drawn as they show on the screen.
            std::vector<juce::Image> shots;
            int width = 0, height = 0;

            for (const auto& alert : alerts)
            {
                // Adds the message to a failure in this round, as some of the checks below print
                // no text of their own.
                SCOPED_TRACE (alert.message.toStdString());
                // Empty means not answered yet, which a plain bool could not tell from an answer
                // of Cancel. The callback writes to it by reference, so the pump below has to run
                // within this round.
                std::optional<bool> answer;

                if (alert.withCancel)
                    showSystemTypefaceOkCancel (juce::MessageBoxIconType::QuestionIcon, alert.title, alert.message, nullptr,
                                                [&answer] (bool ok) { answer = ok; });
                else
                    showSystemTypefaceAlert (juce::MessageBoxIconType::WarningIcon, alert.title, alert.message, nullptr);

                auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                ASSERT_NE (window, nullptr);
                auto& lookAndFeel = window->getLookAndFeel();

                // Per text, the typeface that draws it.
                EXPECT_EQ (lookAndFeel.getAlertWindowTitleFont().getTypefaceName(), display) << alert.title;
                EXPECT_EQ (lookAndFeel.getAlertWindowMessageFont().getTypefaceName(), alert.messageInDisplay ? display : system);
                ASSERT_EQ (window->getNumButtons(), alert.withCancel ? 2 : 1);

                for (auto* child : window->getChildren())
                    if (auto* button = dynamic_cast<juce::TextButton*> (child))
                        EXPECT_EQ (lookAndFeel.getTextButtonFont (*button, button->getHeight()).getTypefaceName(), display)
                            << button->getButtonText();

                // With an alpha channel, places the window leaves unpainted stay clear and show
                // the sheet's background later.
                juce::Image shot (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
                {
                    juce::Graphics g (shot);
                    // The true ignores the window's own alpha level, so the shot has full strength
                    // whatever that level is.
                    window->paintEntireComponent (g, true);
                }
                shots.push_back (shot);
                width = std::max (width, shot.getWidth());
                // Each shot counts with a gap of 8 below it. Shots of 100 and 120 give 108 + 128 =
                // 236, and the sheet is 244 high: they are drawn at y = 8 and y = 116, and the
                // last gap ends at 244.
                height += shot.getHeight() + 8;

                // Closed after its shot is taken and before the next alert opens, so that the
                // modal component found next is the new one. For a question, 0 means Cancel.
                window->exitModalState (0);
                trevanta::testing::pumpFor (30);

                if (alert.withCancel)
                    EXPECT_EQ (answer, std::optional<bool> (false));
            }

            // The widest alert gets 8 pixels on both sides; narrower ones are aligned to the left.
            juce::Image sheet (juce::Image::RGB, width + 16, height + 8, true);
            {
                juce::Graphics g (sheet);
                g.fillAll (SkinPalette::background);
                int y = 8;

                for (const auto& shot : shots)
                {
                    g.drawImageAt (shot, 8, y);
                    y += shot.getHeight() + 8;
                }
            }

            // Skin and language are both in the name, so the six rounds (two languages, three
            // skins) do not overwrite each other's sheets.
            const auto name = juce::String ("alerts-") + skinToKey (skin) + (language == UiLanguage::Spanish ? "-es" : "-en") + ".png";
            EXPECT_TRUE (trevanta::testing::writePng (sheet, folder.getChildFile (name))) << name;
        }
    }

    setUiLanguage (UiLanguage::English);
    loadSkinPalette (1);
}

namespace
{
    /** The rows the browser's file list shows. */
    int listedRows (juce::Component& c)
    {
        // The first list box with a model settles the answer, even with no rows in it; one without
        // a model is searched like any other component.
        if (auto* list = dynamic_cast<juce::ListBox*> (&c))
            if (auto* model = list->getModel())
                return model->getNumRows();

        // Goes down each branch in turn and stops at the first with rows. A result of 0 can mean
        // no list or one still empty, so the caller can simply ask again until it fills.
        for (auto* child : c.getChildren())
            if (const auto rows = listedRows (*child); rows > 0)
                return rows;

        return 0;
    }
}

TEST (SystemTypefaceDialogs, SheetsOfJucesFileBrowserInEverySkinAndLanguage)
{
    const auto display = getDisplayTypeface()->getName();
    const auto system = getSystemTypeface()->getName();
    const juce::File sheets (TREVANTA_BUILD_FOLDER "/ui-widgets");

    // Declared outside the loops, so the same four files serve all six sheets and outlive each
    // browser that lists them.
    testsupport::TempFolder temp;
    for (const char* name : { "night set.wav", "\xd0\x9d\xd0\xbe\xd1\x87\xd1\x8c.wav", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.flac", "a\xc3\xb1o nuevo.aif" })
        ASSERT_TRUE ((temp / juce::String (juce::CharPointer_UTF8 (name))).replaceWithText ("x"));

    for (const auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        setUiLanguage (language);

        for (const int skin : { 0, 1, 2 })
        {
            loadSkinPalette (skin);
            // Made anew after the palette is loaded, so that no colour of the skin before it
            // carries over.
            DialogLookAndFeel lookAndFeel;

            // The proposed name of a set whose name the display font cannot draw.
            const auto proposed = temp / juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d (Leveled).flac"));
            juce::FileBrowserComponent browser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                                proposed, nullptr, nullptr);
            browser.setSize (620, 360);
            useDialogLookIn (browser, lookAndFeel);

            // Listed by the browser's own thread.
            ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return listedRows (browser) >= 4; }, 10000));

            // Its texts stand out from what they are drawn on, in every skin.
            const auto contrast = [] (juce::Colour a, juce::Colour b) { return std::abs (a.getPerceivedBrightness() - b.getPerceivedBrightness()); };
            EXPECT_GT (contrast (lookAndFeel.findColour (juce::DirectoryContentsDisplayComponent::textColourId),
                                 lookAndFeel.findColour (juce::ListBox::backgroundColourId)), 0.4f);
            EXPECT_GT (contrast (lookAndFeel.findColour (juce::FileBrowserComponent::filenameBoxTextColourId),
                                 lookAndFeel.findColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId)), 0.4f);
            EXPECT_GT (contrast (lookAndFeel.findColour (juce::FileBrowserComponent::currentPathBoxTextColourId),
                                 lookAndFeel.findColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId)), 0.4f);

            // Per text box, the typeface of its text: the Hebrew name in the system face, the
            // folder's path in the display font.
            std::function<void (juce::Component&)> check = [&] (juce::Component& c)
            {
                // The expected face is worked out from the text that the box really holds, so the
                // same check fits every editor found.
                if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
                    EXPECT_EQ (editor->getFont().getTypefaceName(), displayFontCanDraw (editor->getText()) ? display : system)
                        << editor->getText();

                if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
                    EXPECT_EQ (lookAndFeel.getComboBoxFont (*box).getTypefaceName(), display) << box->getText();

                for (auto* child : c.getChildren())
                    check (*child);
            };
            check (browser);

            // A margin of 8 on each side: 620 by 360 becomes 636 by 376.
            juce::Image sheet (juce::Image::RGB, browser.getWidth() + 16, browser.getHeight() + 16, true);
            {
                juce::Graphics g (sheet);
                g.fillAll (SkinPalette::background);
                // The browser paints from its own top left corner, so the origin is moved to place
                // it inside the margin.
                g.setOrigin (8, 8);
                browser.paintEntireComponent (g, true);
            }

            const auto name = juce::String ("file-browser-") + skinToKey (skin) + (language == UiLanguage::Spanish ? "-es" : "-en") + ".png";
            EXPECT_TRUE (trevanta::testing::writePng (sheet, sheets.getChildFile (name))) << name;
            browser.setLookAndFeel (nullptr);
        }
    }

    // Language and palette are shared state, so both go back to what the other tests start from.
    setUiLanguage (UiLanguage::English);
    loadSkinPalette (1);
}
