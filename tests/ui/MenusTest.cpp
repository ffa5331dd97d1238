// The SETTINGS and EXPORT FORMAT menus, built and read without being shown, and what each of
// their items does on the main component.

#include "support/MainComponentTest.h"

#include "engine/export/ExportFormat.h"
#include "engine/platform/Launcher.h"
#include "engine/texts/Translation.h"
#include "ui/UpdateCheck.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;

namespace
{
    // Reads each menu into a flat list of plain lines, so a test can check ids, texts, ticks and
    // order without a window. Choices go straight to the component's handlers with the id the menu
    // would return, and the effect is read from the component, the settings file on disk or the
    // recorded outside world. Skin and language are global, so tests set the one they need before
    // they build a menu. A test that needs a second component destroys the first through the
    // fixtures before it builds the next.
    struct MenuLine
    {
        // JUCE keeps 0 for a menu closed without a choice, so no selectable item has it.
        int id = 0;
        juce::String text;
        bool enabled = true, ticked = false, header = false, separator = false, subMenu = false;
    };

    // Every line of the menu and its sub-menus, in order (a sub-menu's items right after it).
    std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;

        // The true makes the iterator go down into sub-menus. The lines copy what they need, so
        // the result stays valid when the menu passed in was a temporary.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            // Filled by position: the order here must match the order of MenuLine's members.
            lines.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader,
                               item.isSeparator, item.subMenu != nullptr });
        }

        return lines;
    }

    // Finds a line the user could choose; headers, separators and sub-menu parents are passed over
    // whatever id they carry. The pointer leads into the given vector and dies with it, and is
    // null when no line matches.
    const MenuLine* lineWithId (const std::vector<MenuLine>& lines, int id)
    {
        for (const auto& line : lines)
            if (line.id == id && ! line.header && ! line.separator && ! line.subMenu)
                return &line;
        return nullptr;
    }

    juce::String utf8 (const char* text)   { return juce::String (juce::CharPointer_UTF8 (text)); }

    class Menus : public fixtures::MainComponentTest
    {
    protected:
        void TearDown() override
        {
            // The base class takes the component down first; then the global palette goes back to
            // 1, so a skin chosen in one test does not colour the next.
            MainComponentTest::TearDown();
            loadSkinPalette (1);
        }

        // Without a settings file the options get an empty File and the component's settings
        // pointer stays null. The reference is good only until the component is destroyed.
        MainComponent& build (bool withSettingsFile = true)
        {
            auto options = fixtures::makeOptions (world, gates, withSettingsFile ? temp / "settings" : juce::File());
            component = fixtures::makeComponent (std::move (options), gates);
            return *component;
        }

        std::map<juce::String, juce::String> stored()
        {
            // Changes may still be waiting in memory, so they are flushed first and the map shows
            // what is really on disk. This needs a component built with a settings file.
            component->settings->saveIfNeeded();
            return fixtures::readSettings (temp / "settings");
        }
    };
}

TEST_F (Menus, SettingsMenuLinesInBothLanguages)
{
    auto& c = build();

    struct Expected { int id; const char* english; const char* spanish; };

    // The language items read the same in both columns: each language is named in its own words,
    // whatever the interface speaks.
    const Expected items[] = {
        { 1, "Audio output...", "Salida de audio..." },
        { 10, "Light", "Claro" },
        { 11, "Medium (wood)", "Medio (madera)" },
        { 12, "Dark", "Oscuro" },
        { 30, "English", "English" },
        { 31, "Espa\xc3\xb1ol", "Espa\xc3\xb1ol" },
        { 2, "Reset the knobs", "Restablecer los mandos" },
        { 40, "Check for updates now", "Buscar actualizaciones ahora" },
        { 41, "Check for updates automatically", "Buscar actualizaciones autom\xc3\xa1ticamente" },
        { 3, "", "" },   // the maker's host name
    };

    for (const auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        // The menu takes its texts from the global language when it is built, so the switch comes
        // first and the component need not be told.
        setUiLanguage (language);
        const auto lines = linesOf (c.buildSettingsMenu());

        ASSERT_FALSE (lines.empty());
        EXPECT_TRUE (lines[0].header);
        EXPECT_EQ (lines[0].text, "TREVANTA 1.0.6");

        // The order of the items, sub-menus included, with the separator before the site.
        std::vector<int> ids;
        // Items of a sub-menu follow their parent, which is why 10 to 12 and 30 to 31 stand
        // between 1 and 2 in the expected order.
        for (const auto& line : lines)
            if (! line.header && ! line.separator && ! line.subMenu)
                ids.push_back (line.id);
        EXPECT_EQ (ids, (std::vector<int> { 1, 10, 11, 12, 30, 31, 2, 40, 41, 3 }));
        // The site is the last line, so its separator is the one before it, at size - 2.
        EXPECT_TRUE (lines[lines.size() - 2].separator);

        for (const auto& item : items)
        {
            const auto* line = lineWithId (lines, item.id);
            // Stops the test here, since the checks below dereference the line.
            ASSERT_NE (line, nullptr) << item.id;

            if (item.id == 3)
                EXPECT_EQ (line->text, makerSiteHost());
            else
                EXPECT_EQ (line->text, utf8 (language == UiLanguage::Spanish ? item.spanish : item.english)) << item.id;
        }

        // The sub-menus' own names.
        std::vector<juce::String> subMenus;
        for (const auto& line : lines)
            if (line.subMenu)
                subMenus.push_back (line.text);
        EXPECT_EQ (subMenus, language == UiLanguage::Spanish ? (std::vector<juce::String> { "Aspecto", "Idioma" })
                                                             : (std::vector<juce::String> { "Skin", "Language" }));
    }
}

TEST_F (Menus, SettingsMenuTicksAndEnabledStates)
{
    // A test component opens no audio device: the device and update items are off.
    {
        auto& c = build();
        // The skin items are numbered from 10 by palette index: palette 2 ticks item 12 and leaves
        // 10 and 11 unticked.
        loadSkinPalette (2);
        setUiLanguage (UiLanguage::Spanish);
        const auto lines = linesOf (c.buildSettingsMenu());

        EXPECT_FALSE (lineWithId (lines, 1)->enabled);
        EXPECT_FALSE (lineWithId (lines, 40)->enabled);
        EXPECT_FALSE (lineWithId (lines, 41)->enabled);
        EXPECT_TRUE (lineWithId (lines, 2)->enabled);
        EXPECT_TRUE (lineWithId (lines, 3)->enabled);

        EXPECT_FALSE (lineWithId (lines, 10)->ticked);
        EXPECT_FALSE (lineWithId (lines, 11)->ticked);
        EXPECT_TRUE (lineWithId (lines, 12)->ticked);
        EXPECT_FALSE (lineWithId (lines, 30)->ticked);
        EXPECT_TRUE (lineWithId (lines, 31)->ticked);

        // A missing "autoUpdateCheck" reads as ticked.
        EXPECT_TRUE (lineWithId (lines, 41)->ticked);

        // The tick is read from the settings each time the menu is built, so a new menu shows the
        // change at once.
        c.settings->setValue ("autoUpdateCheck", false);
        EXPECT_FALSE (lineWithId (linesOf (c.buildSettingsMenu()), 41)->ticked);
        fixtures::destroy (component, gates);
    }

    // Without a settings file the automatic check shows unticked.
    {
        auto& c = build (false);
        EXPECT_FALSE (lineWithId (linesOf (c.buildSettingsMenu()), 41)->ticked);
        fixtures::destroy (component, gates);
    }

    // The application's window (an audio device asked for, none present here) enables them.
    {
        // build() has no switch for the audio device, so the options are made here and changed
        // before the component sees them.
        auto options = fixtures::makeOptions (world, gates, temp / "settings");
        options.openAudioDevice = true;
        component = fixtures::makeComponent (std::move (options), gates);
        const auto lines = linesOf (component->buildSettingsMenu());

        EXPECT_TRUE (lineWithId (lines, 1)->enabled);
        EXPECT_TRUE (lineWithId (lines, 40)->enabled);
        EXPECT_TRUE (lineWithId (lines, 41)->enabled);
    }
}

TEST_F (Menus, SkinAndLanguageItems)
{
    auto& c = build();
    // Starting from palette 1 makes both choices below, 2 and then 0, real changes.
    loadSkinPalette (1);

    c.settingsMenuItemChosen (12);
    EXPECT_EQ (currentSkin, 2);
    // A new palette alone would not recolour existing controls, so the button's own colour is
    // checked too.
    EXPECT_EQ (c.exportButton.findColour (juce::TextButton::buttonColourId), SkinPalette::accent);
    EXPECT_EQ (stored()["skin"], "dark");

    c.settingsMenuItemChosen (10);
    EXPECT_EQ (currentSkin, 0);
    EXPECT_EQ (stored()["skin"], "light");

    // The same skin again: palette reloaded, the file left as it is.
    const auto file = (temp / "settings").getChildFile ("Trevanta.settings");
    // stored() has just flushed the settings, so no earlier change is left that could move this
    // time stamp.
    const auto written = file.getLastModificationTime();
    // Longer than a second, so that a rewrite would show even where file times are kept in whole
    // seconds.
    juce::Thread::sleep (1100);
    c.settingsMenuItemChosen (10);
    EXPECT_EQ (currentSkin, 0);
    EXPECT_EQ (file.getLastModificationTime(), written);

    c.settingsMenuItemChosen (31);
    EXPECT_EQ (getUiLanguage(), UiLanguage::Spanish);
    // The language item also puts new texts on controls that already exist, down to those inside
    // the update notice.
    EXPECT_EQ (c.exportButton.getButtonText(), "EXPORTAR");
    EXPECT_EQ (c.updateNotice.getDownloadButton().getButtonText(), "DESCARGAR");
    EXPECT_EQ (stored()["language"], "es");

    c.settingsMenuItemChosen (30);
    EXPECT_EQ (getUiLanguage(), UiLanguage::English);
    EXPECT_EQ (c.exportButton.getButtonText(), "EXPORT");
    EXPECT_EQ (stored()["language"], "en");

    // Ids that mean nothing do nothing.
    for (const int id : { 0, 4, 13, 29, 32, 42, -1 })
        c.settingsMenuItemChosen (id);
    // The ids tried are 0, -1 and direct neighbours of the used groups 1-3, 10-12, 30-31 and
    // 40-41. Skin and language must stay as the last real choices left them.
    EXPECT_EQ (currentSkin, 0);
    EXPECT_EQ (getUiLanguage(), UiLanguage::English);
}

TEST_F (Menus, ResetTheKnobsTakesThePlansAutomaticTarget)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));

    // Moves the settings away from their defaults, so a value the reset missed would show: amount
    // 0.5 against 1, range 3 against 6, ride style 2 against 1, fades 10 and 20 against 0.
    c.planSettings = { false, -18.0f, 0.5f, 3.0f, 2, -2.0f, 0.0f, 10.0f, 20.0f };
    // Brings the knobs and buttons in line with the settings before controlsChanged() runs as if a
    // user had moved them.
    c.updateControls();
    c.controlsChanged();
    ASSERT_TRUE (fixtures::waitForPlan (c));
    // A plan was already there from opening the set, so having one proves little; this waits until
    // the plan held was made with the new settings.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return ! c.plan->settings.autoTarget && c.plan->settings.amount == 0.5f; }, 20000));

    c.settingsMenuItemChosen (2);
    // The reset asks for a new plan as well; the old one still has autoTarget off, which tells the
    // two apart.
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan->settings.autoTarget; }, 20000));

    const auto& s = c.planSettings;
    EXPECT_TRUE (s.autoTarget);
    EXPECT_FLOAT_EQ (s.amount, 1.0f);
    EXPECT_FLOAT_EQ (s.rangeDb, 6.0f);
    EXPECT_EQ (s.rideStyle, 1);
    EXPECT_FLOAT_EQ (s.ceilingDbtp, -0.1f);
    EXPECT_FLOAT_EQ (s.limitDb, 1.0f);
    EXPECT_FLOAT_EQ (s.fadeInSeconds, 0.0f);
    EXPECT_FLOAT_EQ (s.fadeOutSeconds, 0.0f);
    EXPECT_TRUE (c.autoButton.getToggleState());
    EXPECT_TRUE (c.rideStyleButtons[1].getToggleState());
    // The knob works in percent: an amount of 1.0 stands at 100.
    EXPECT_DOUBLE_EQ (c.amountKnob.slider.getValue(), 100.0);

    // The TARGET knob showed the automatic target of the plan held at the reset (the -10 of
    // the defaults is replaced at once), and that is what the file stores.
    EXPECT_NE (s.targetLufs, -10.0f);
    // The setting is a float, while the slider holds a double and the file holds text, hence the
    // small tolerance.
    EXPECT_NEAR (s.targetLufs, c.targetKnob.slider.getValue(), 1e-4);
    EXPECT_NEAR (stored()["targetLufs"].getDoubleValue(), s.targetLufs, 1e-4);
    EXPECT_EQ (stored()["autoTarget"], "1");
}

TEST_F (Menus, AutomaticCheckToggleAndTheMakersSite)
{
    auto& c = build();
    // A missing key counts as on, so the first toggle below writes "0" and the second "1".
    EXPECT_EQ (stored().count ("autoUpdateCheck"), 0u);

    c.settingsMenuItemChosen (41);
    EXPECT_EQ (stored()["autoUpdateCheck"], "0");
    c.settingsMenuItemChosen (41);
    EXPECT_EQ (stored()["autoUpdateCheck"], "1");

    c.settingsMenuItemChosen (3);
    // The address is recorded by the test's outside world instead of opening a browser. The
    // assertion also guards the index below.
    ASSERT_EQ (world.addresses.size(), 1u);
    EXPECT_EQ (world.addresses[0], makerHomePage());
    EXPECT_TRUE (isLaunchableWebAddress (world.addresses[0]));

    fixtures::destroy (component, gates);

    // Without a settings file the toggle does nothing (and nothing breaks).
    auto& bare = build (false);
    bare.settingsMenuItemChosen (41);
    EXPECT_EQ (bare.settings, nullptr);
}

TEST_F (Menus, FormatMenuWithoutAndWithASet)
{
    auto& c = build();
    // The literal is split after \x92 because a hex escape takes in every hex digit that follows,
    // and the 1 of "1.0" would become part of it.
    const auto mp3Line = utf8 ("MP3 \xc2\xb7 320 kb/s  (ceiling \xe2\x88\x92" "1.0 dBTP)");

    {
        const auto lines = linesOf (c.buildFormatMenu());
        // One header and five formats, with no separators, so item i stands at index i + 1 in the
        // loop below.
        ASSERT_EQ (lines.size(), 6u);
        EXPECT_TRUE (lines[0].header);
        EXPECT_EQ (lines[0].text, "EXPORT FORMAT");

        // Menu ids are the export type plus one, which keeps 0 free: type 0, as the original, is
        // id 1 and MP3, type 4, is id 5.
        const std::pair<int, juce::String> expected[] = {
            { 1, "As the original" }, { 2, "WAV" }, { 3, "AIFF" }, { 4, "FLAC" }, { 5, mp3Line } };

        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ (lines[i + 1].id, expected[i].first);
            EXPECT_EQ (lines[i + 1].text, expected[i].second);
            EXPECT_TRUE (lines[i + 1].enabled);
            EXPECT_EQ (lines[i + 1].ticked, i == 0);
        }
    }

    // Without the encoder the MP3 line says so and cannot be chosen.
    world.mp3Encoder = false;
    {
        // The encoder is looked for when the menu is built, so taking it away after the component
        // was made still shows.
        const auto lines = linesOf (c.buildFormatMenu());
        const auto* mp3 = lineWithId (lines, 5);
        EXPECT_EQ (mp3->text, mp3Line + "  (the encoder is missing)");
        EXPECT_FALSE (mp3->enabled);
    }
    // The greyed line is not the only barrier: setOutputFormat() itself turns MP3 down and the
    // format stays 0.
    c.setOutputFormat ((int) ExportType::Mp3);
    EXPECT_EQ (c.outputFormat, 0);
    world.mp3Encoder = true;

    // With a 16-bit WAV set open, in Spanish.
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));
    setUiLanguage (UiLanguage::Spanish);
    // FLAC is type 3, so the tick must move from id 1 to id 4.
    c.setOutputFormat ((int) ExportType::Flac);
    {
        const auto lines = linesOf (c.buildFormatMenu());
        EXPECT_EQ (lines[0].text, utf8 ("FORMATO DE EXPORTACI\xc3\x93N"));
        EXPECT_EQ (lineWithId (lines, 1)->text, utf8 ("Como el original (WAV \xc2\xb7 16-bit)"));
        EXPECT_EQ (lineWithId (lines, 2)->text, utf8 ("WAV \xc2\xb7 16-bit"));
        // What FLAC can hold depends on the open set, so the expected label comes from the same
        // choice made on its analysis.
        EXPECT_EQ (lineWithId (lines, 4)->text, chooseExportFormat (*c.analysis, ExportType::Flac).label());
        EXPECT_EQ (lineWithId (lines, 5)->text, utf8 ("MP3 \xc2\xb7 320 kb/s  (techo \xe2\x88\x92" "1.0 dBTP)"));
        EXPECT_FALSE (lineWithId (lines, 1)->ticked);
        EXPECT_TRUE (lineWithId (lines, 4)->ticked);
    }

    // This takes the type, not the menu id: 2 is AIFF here, while id 2 in the menu is WAV.
    EXPECT_EQ (c.getFormatLabel (2), chooseExportFormat (*c.analysis, ExportType::Aiff).label());
}

TEST_F (Menus, FormatButtonAndLabelsWithoutASet)
{
    auto& c = build();
    const auto arrow = utf8 (" \xe2\x96\xbe");

    EXPECT_EQ (c.formatButton.getButtonText(), "AS ORIGINAL" + arrow);
    EXPECT_EQ (c.formatButton.getTooltip(),
               "The file format of the export: the same as the original, or WAV, AIFF, FLAC or MP3 (320 kb/s; MP3 exports level to -1 dBTP at most)");

    const std::pair<int, juce::String> labels[] = { { 0, "AS ORIGINAL" }, { 1, "WAV" }, { 2, "AIFF" }, { 3, "FLAC" }, { 4, "MP3" } };

    // Each pass checks the label by itself, then on the button with the arrow added, then the
    // number written to the file.
    for (const auto& [type, text] : labels)
    {
        EXPECT_EQ (c.getFormatLabel (type), text);
        c.setOutputFormat (type);
        EXPECT_EQ (c.formatButton.getButtonText(), text + arrow);
        EXPECT_EQ (stored()["outputFormat"], juce::String (type));
    }

    setUiLanguage (UiLanguage::Spanish);
    // Choosing a format writes the button's text afresh, so it turns Spanish here without
    // applyTexts().
    c.setOutputFormat (0);
    EXPECT_EQ (c.formatButton.getButtonText(), "COMO EL ORIGINAL" + arrow);
    EXPECT_EQ (c.getFormatLabel (0), "COMO EL ORIGINAL");
}

TEST_F (Menus, OnlyAChangeIntoOrOutOfMp3AsksForAPlan)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));
    // Lets work left over from opening the set run out, so it is not counted as a plan the format
    // change asked for.
    trevanta::testing::pumpFor (200);

    // Counts the plans a format change starts, as the difference in arrivals at the planStarted
    // gate. The pause comes before the wait because a plan from earlier could satisfy
    // waitForPlan() before a new one has begun. Each call starts from the format the last one
    // left.
    const auto plansAfter = [&] (int type)
    {
        const auto before = gates.arrivals (JobPoint::planStarted);
        c.setOutputFormat (type);
        trevanta::testing::pumpFor (300);
        EXPECT_TRUE (fixtures::waitForPlan (c));
        return gates.arrivals (JobPoint::planStarted) - before;
    };

    EXPECT_EQ (plansAfter ((int) ExportType::Mp3), 1);
    // MP3 holds the ceiling at -1 dBTP or lower, so the default of -0.1 cannot stand and the set
    // must be planned again.
    EXPECT_LE (c.plan->settings.ceilingDbtp, -1.0f);
    EXPECT_EQ (plansAfter ((int) ExportType::Wav), 1);
    // The limit applied to the plan only: on leaving MP3 the ceiling is back at the knob's -0.1.
    EXPECT_FLOAT_EQ (c.plan->settings.ceilingDbtp, -0.1f);
    // WAV, FLAC and the original WAV share the same ceiling, so the plan in hand still fits.
    EXPECT_EQ (plansAfter ((int) ExportType::Flac), 0);
    EXPECT_EQ (plansAfter ((int) ExportType::AsOriginal), 0);
}

TEST_F (Menus, AudioOutputDialogClosesBeforeThePlayerGoes)
{
    auto& c = build();
    c.settingsMenuItemChosen (1);
    ASSERT_NE (c.audioOutputDialog.getComponent(), nullptr);

    auto* dialog = c.audioOutputDialog.getComponent();
    EXPECT_EQ (dialog->getName(), "Audio output");
    // JUCE's selector works on a device manager it does not own, which is why the dialog must not
    // outlive the player.
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent()), nullptr);

    // Asked for again while open: the same dialog comes to the front.
    c.settingsMenuItemChosen (1);
    EXPECT_EQ (c.audioOutputDialog.getComponent(), dialog);

    // A SafePointer turns null when its component is deleted; the raw pointer would be left
    // dangling and could not be tested.
    juce::Component::SafePointer<juce::Component> watch (dialog);
    fixtures::destroy (component, gates);
    // Checked before any further messages are pumped: the dialog has to be gone by the time
    // destroy() returns.
    EXPECT_EQ (watch.getComponent(), nullptr);
    trevanta::testing::pumpFor (50);
}

TEST_F (Menus, QuittingWithMenusOpenIsClean)
{
    auto& c = build();
    auto* window = new juce::Component();   // a window to show the component and its menus in
    window->setSize (1180, 780);
    window->addAndMakeVisible (c);
    window->addToDesktop (0);
    window->setVisible (true);

    // Taken once the window itself is on the desktop, so anything above this number comes from the
    // menus.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    c.showSettingsMenu();
    c.showFormatMenu();
    // Gives the message loop time to bring the menus up before they are counted.
    trevanta::testing::pumpFor (100);
    EXPECT_GT (juce::Desktop::getInstance().getNumComponents(), windowsBefore);   // a menu is up

    // The window only shows the component and the fixture owns it, so it is taken out before it is
    // destroyed.
    window->removeChildComponent (&c);
    fixtures::destroy (component, gates);
    trevanta::testing::pumpFor (100);
    // A menu left open could still report a choice to a component that no longer exists.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);   // and gone with the component
    // Deleted only after the count, because windowsBefore includes it.
    delete window;
    trevanta::testing::pumpFor (50);
}
