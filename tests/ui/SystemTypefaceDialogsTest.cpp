/*
 * Checks that alerts, text boxes in dialogs and JUCE's file browser use the operating system's
 * typeface instead of the display font. Fonts are compared by typeface name, and drawn text by its
 * glyph outlines or by counting dark pixels. The tests load a skin palette before they build a
 * DialogLookAndFeel or show a dialog. The alert test opens real modal windows, finds them as the
 * current modal component, ends them with a result code and then runs the message loop so that the
 * answer can arrive.
 */
#include "ui/SystemTypefaceDialogs.h"

#include "support/ExportFixtures.h"
#include "support/MessagePump.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

using namespace trevanta;

namespace
{
    // Dark pixels of the text drawn in black on white.
    int inkOf (const juce::String& text, const juce::Font& font)
    {
        juce::Image image (juce::Image::RGB, 400, 40, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawSingleLineText (text, 4, 28);

        // Antialiased edges are grey, so a pixel counts only when it is more than half dark. Text
        // that runs past the 400 pixels is clipped and adds nothing.
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                    ++ink;
        return ink;
    }
}

TEST (SystemTypefaceDialogs, AlertsUseTheSystemTypefaceNotTheDisplayFont)
{
    loadSkinPalette (1);
    DialogLookAndFeel lookAndFeel;

    const auto system = getSystemTypeface();
    ASSERT_NE (system, nullptr);
    // The two names must differ, or the comparisons below would pass with the display font as
    // well.
    EXPECT_NE (system->getName(), getDisplayTypeface()->getName());

    for (const auto& font : { lookAndFeel.getAlertWindowTitleFont(), lookAndFeel.getAlertWindowMessageFont(),
                              lookAndFeel.getAlertWindowFont() })
        EXPECT_EQ (font.getTypefaceName(), system->getName());

    EXPECT_TRUE (lookAndFeel.getAlertWindowTitleFont().isBold());
    EXPECT_FLOAT_EQ (lookAndFeel.getAlertWindowMessageFont().getHeight(), 14.0f);
}

TEST (SystemTypefaceDialogs, FileNamesTheDisplayFontCannotDrawAreDrawn)
{
    // The outline a font draws for one character.
    const auto outlineOf = [] (const juce::Font& font, juce::juce_wchar c)
    {
        // The glyph is laid out at the origin whatever the character, so two outlines give the
        // same string exactly when their shapes match.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
        juce::Path path;
        // If the layout yields no glyph the path stays empty and so does the string, which the
        // test below tells apart from a drawn shape.
        if (glyphs.getNumGlyphs() > 0)
            glyphs.getGlyph (0).createPath (path);
        return path.toString();
    };

    // Hebrew shin, Armenian ayb and Georgian an: the system's face has all three, each its own
    // shape; the display font draws the same empty box for every one of them.
    const juce::juce_wchar letters[] = { 0x05e9, 0x0531, 0x10d0 };
    const auto system = makeSystemFont (20.0f);
    const auto display = makeFont (20.0f);

    for (size_t i = 0; i < 3; ++i)
    {
        // Wraps round, so the last letter is compared with the first and the three rounds cover
        // every pair.
        const auto next = letters[(i + 1) % 3];
        EXPECT_FALSE (outlineOf (system, letters[i]).isEmpty());
        EXPECT_NE (outlineOf (system, letters[i]), outlineOf (system, next));
        EXPECT_EQ (outlineOf (display, letters[i]), outlineOf (display, next));
    }

    EXPECT_GT (inkOf (juce::String::charToString (letters[0]) + "set.wav", system), 40);
}

// The editor sits two levels below the dialog, so the test passes only if the whole tree is walked
// and not just the direct children.
TEST (SystemTypefaceDialogs, TextBoxesOfADialogTakeTheSystemTypeface)
{
    loadSkinPalette (1);
    DialogLookAndFeel lookAndFeel;

    juce::Component dialog;
    juce::Component inner;
    juce::TextEditor editor;
    editor.setText ("set.wav");
    inner.addAndMakeVisible (editor);
    dialog.addAndMakeVisible (inner);

    useSystemTypefaceIn (dialog, lookAndFeel);

    // Compares addresses: the dialog must point to this very object, not to another of the same
    // type.
    EXPECT_EQ (&dialog.getLookAndFeel(), &lookAndFeel);
    EXPECT_EQ (editor.getFont().getTypefaceName(), getSystemTypeface()->getName());
    // The dialog only borrows the look and feel, so the pointer is dropped while the object still
    // exists.
    dialog.setLookAndFeel (nullptr);
}

TEST (SystemTypefaceDialogs, AlertAnswersOkAndCancel)
{
    loadSkinPalette (1);

    for (const bool pressOk : { true, false })
    {
        int answers = 0;
        // Starts as the opposite of the expected answer, so the final check holds only if the
        // callback has really set it.
        bool answer = ! pressOk;

        // Returns without waiting for an answer. The callback holds references to the two locals
        // above, so it has to run before this round of the loop ends. The bytes spell a Hebrew
        // file name, which needs the system's typeface.
        showSystemTypefaceOkCancel (juce::MessageBoxIconType::QuestionIcon, "Trevanta",
                                    juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.flac already exists.")),
                                    nullptr, [&] (bool ok) { ++answers; answer = ok; });

        // The call hands back no window, so the test picks it up as the component that is modal
        // right now; the assertion guards the uses below.
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getNumButtons(), 2);
        EXPECT_EQ (window->getLookAndFeel().getAlertWindowMessageFont().getTypefaceName(), getSystemTypeface()->getName());

        // Stands in for a click: 1 is the result of OK, 0 that of Cancel.
        window->exitModalState (pressOk ? 1 : 0);
        // The result is delivered through the message loop, so messages must be run until the
        // callback has been called.
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return answers == 1; }, 5000));
        EXPECT_EQ (answer, pressOk);
    }

    // The question's way out speaks the language of the window.
    for (const auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        // Set before the dialog is opened, since the texts checked are those the buttons have once
        // it is shown.
        setUiLanguage (language);
        showSystemTypefaceOkCancel (juce::MessageBoxIconType::QuestionIcon, "Trevanta", "set.flac", nullptr, nullptr);
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (window->getNumButtons(), 2);
        // An AlertWindow holds its buttons as direct children, so one level is enough to collect
        // their texts.
        juce::StringArray texts;
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                texts.add (button->getButtonText());
        EXPECT_TRUE (texts.contains (language == UiLanguage::Spanish ? "Cancelar" : "Cancel")) << texts.joinIntoString (", ");
        window->exitModalState (0);
        // Lets the closed window finish before the next round asks for the current modal
        // component.
        trevanta::testing::pumpFor (50);
    }
    // The language is global, so it is put back for the tests that run later.
    setUiLanguage (UiLanguage::English);

    showSystemTypefaceAlert (juce::MessageBoxIconType::WarningIcon, "Export failed", "Can't write to set.wav.", nullptr);
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getNumButtons(), 1);
    alert->exitModalState (1);
    trevanta::testing::pumpFor (100);
}

TEST (SystemTypefaceDialogs, JucesFileBrowserTakesTheSystemTypeface)
{
    loadSkinPalette (1);
    DialogLookAndFeel lookAndFeel;

    juce::FileBrowserComponent browser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("set.wav"),
                                        nullptr, nullptr);
    browser.setSize (600, 400);
    useSystemTypefaceIn (browser, lookAndFeel);

    int editors = 0;
    // A std::function rather than auto, because the lambda has to call itself by name to go down
    // the tree.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        {
            ++editors;
            EXPECT_EQ (editor->getFont().getTypefaceName(), getSystemTypeface()->getName());
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (browser);

    EXPECT_GE (editors, 1);   // the file name box, at least
    EXPECT_EQ (&browser.getLookAndFeel(), &lookAndFeel);

    // Its rows are drawn by the look and feel with the system face: a Hebrew name leaves ink.
    juce::Image image (juce::Image::RGB, 300, 20, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        juce::TimeSliceThread scanner ("scanner");                  // never started: nothing is listed
        juce::DirectoryContentsList contents (nullptr, scanner);
        juce::FileListComponent list (contents);                      // only for its colours
        list.setColour (juce::DirectoryContentsDisplayComponent::textColourId, juce::Colours::black);
        // The row is painted directly, without a running list; the list is passed only because the
        // method asks its component for colours.
        lookAndFeel.drawFileBrowserRow (g, 300, 20, {}, juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.wav")),
                                        nullptr, {}, {}, false, false, 0, list);
    }
    int ink = 0;
    // Counting starts at x = 40 to leave out the icon column at the left of the row, so the ink
    // found is that of the file name.
    for (int y = 0; y < 20; ++y)
        for (int x = 40; x < 300; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                ++ink;
    EXPECT_GT (ink, 30);

    browser.setLookAndFeel (nullptr);
}
