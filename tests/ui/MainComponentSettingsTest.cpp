// The settings file as the main component reads and writes it: files written by hand into a
// temporary folder before the component is built, and what is saved after a change.

#include "support/MainComponentTest.h"

#include "engine/platform/Platform.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/Skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;

namespace
{
    /** What the component starts with. */
    struct Expected
    {
        // The defaults stand for a start with no stored keys on an English system, so a row states
        // only what differs from them. A default changed in the component has to be changed here
        // too.
        bool autoTarget = true;
        float targetLufs = -14.0f;
        float amount = 1.0f;
        float rangeDb = 6.0f;
        int ride = 1;
        float limitDb = 1.0f;
        float ceilingDbtp = -0.1f;
        float fadeIn = 0.0f;
        float fadeOut = 0.0f;
        int outputFormat = 0;
        UiLanguage language = UiLanguage::English;
        int skin = 1;
        ViewMode view = ViewMode::Ride;
    };

    // One row: what lies in the file and around the component before it is built, and what must
    // come of it.
    struct SettingsCase
    {
        const char* name;
        std::map<juce::String, juce::String> file;
        // Called on a fresh Expected. An empty function therefore says that the stored text must
        // be ignored in favour of the defaults.
        std::function<void (Expected&)> differs;
        bool encoder = true;
        const char* lcAll = nullptr;   // the locale the platform reports while building
    };

    /** Sets one environment variable for a scope, then puts the old value back. */
    class ScopedEnvironment
    {
    public:
        // The name is kept as a pointer, not copied, so it has to outlive the object; the tests
        // pass literals. A null value removes the variable for the scope.
        ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
        {
            // The old text is copied at once, because the pointer from getenv may no longer be
            // valid after setenv or unsetenv changes the same variable.
            if (const char* old = std::getenv (name))
                previous = old;

            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        ~ScopedEnvironment()
        {
            if (previous)
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        const char* name;
        // Empty means the variable was not set before, which is different from set to an empty
        // text: the destructor then removes it instead of setting it.
        std::optional<std::string> previous;
    };

    class MainComponentSettings : public fixtures::MainComponentTest
    {
    protected:
        // The skin is global and outlives the component. Loading skin 1 again keeps a test that
        // read "dark" or "light" from colouring the next one.
        void TearDown() override
        {
            MainComponentTest::TearDown();
            loadSkinPalette (1);
        }

        juce::File folder() const { return temp / "settings"; }

        // The settings are read while the component is built, so the file, the encoder flag and
        // the locale must be in place before this call. The reference is good only until the
        // component is destroyed or built again.
        MainComponent& build()
        {
            component = fixtures::makeComponent (fixtures::makeOptions (world, gates, folder()), gates);
            return *component;
        }

        // Gives a snapshot of what is stored at the moment of the call. After a further change it
        // has to be called again.
        std::map<juce::String, juce::String> saved() const { return fixtures::readSettings (folder()); }

    };
}

// Each row runs a whole life of the component: clear the folder, write the file, build, compare
// the settings and the controls, destroy. Rows must not depend on each other, so global state is
// put back at the end of the loop.
TEST_F (MainComponentSettings, EveryKeyIsReadWithItsDefaultsAndLimits)
{
    // A stored ceiling counts only beside a valid limit: -2 alone, or with a limit of -0.5 or nan,
    // leaves both at their defaults, while a limit of 0 is valid and keeps -1.5. Ride 4294967296
    // must become 2; cut to 32 bits before limiting it would be 0. Format 9 is limited to 4 with
    // the encoder but falls to 0 without it, not to 3. The fade 1e300 still fits a double and is
    // limited to 60, whereas 1e999 does not and reads as 0.
    const SettingsCase cases[] = {
        { "no file", {}, [] (Expected&) {} },
        { "no limit, ceiling -2", { { "ceilingDb", "-2" } }, [] (Expected&) {} },
        { "negative limit, ceiling -2", { { "limitDb", "-0.5" }, { "ceilingDb", "-2" } }, [] (Expected&) {} },
        { "limit 2, ceiling -2", { { "limitDb", "2" }, { "ceilingDb", "-2" } },
          [] (Expected& e) { e.limitDb = 2.0f; e.ceilingDbtp = -2.0f; } },
        { "limit off", { { "limitDb", "0" }, { "ceilingDb", "-1.5" } },
          [] (Expected& e) { e.limitDb = 0.0f; e.ceilingDbtp = -1.5f; } },
        { "ride 7", { { "ride", "7" } }, [] (Expected& e) { e.ride = 2; } },
        { "ride -3", { { "ride", "-3" } }, [] (Expected& e) { e.ride = 0; } },
        { "ride past 2^32", { { "ride", "4294967296" } }, [] (Expected& e) { e.ride = 2; } },
        { "format 9 with the encoder", { { "outputFormat", "9" } }, [] (Expected& e) { e.outputFormat = 4; } },
        { "format 9 without the encoder", { { "outputFormat", "9" } }, [] (Expected&) {}, false },
        { "format 4 without the encoder", { { "outputFormat", "4" } }, [] (Expected&) {}, false },
        { "format 3", { { "outputFormat", "3" } }, [] (Expected& e) { e.outputFormat = 3; } },
        { "format -2", { { "outputFormat", "-2" } }, [] (Expected&) {} },
        { "language es", { { "language", "es" } }, [] (Expected& e) { e.language = UiLanguage::Spanish; } },
        { "language ES", { { "language", "ES" } }, [] (Expected&) {} },
        { "language es-ES", { { "language", "es-ES" } }, [] (Expected&) {} },
        { "no language on a Spanish system", {}, [] (Expected& e) { e.language = UiLanguage::Spanish; },
          true, "es_ES.UTF-8" },
        { "language en on a Spanish system", { { "language", "en" } }, [] (Expected&) {}, true, "es_ES.UTF-8" },
        { "skin Dark", { { "skin", "Dark" } }, [] (Expected&) {} },
        { "skin dark", { { "skin", "dark" } }, [] (Expected& e) { e.skin = 2; } },
        { "skin light", { { "skin", "light" } }, [] (Expected& e) { e.skin = 0; } },
        { "manual target -30", { { "targetLufs", "-30" }, { "autoTarget", "0" } },
          [] (Expected& e) { e.autoTarget = false; e.targetLufs = -24.0f; } },
        { "range past the knob", { { "rangeDb", "40" } }, [] (Expected& e) { e.rangeDb = 12.0f; } },
        { "nan target", { { "targetLufs", "nan" } }, [] (Expected&) {} },
        { "inf amount", { { "amount", "inf" } }, [] (Expected&) {} },
        { "-inf range", { { "rangeDb", "-inf" } }, [] (Expected&) {} },
        { "nan ceiling", { { "limitDb", "1.5" }, { "ceilingDb", "nan" } }, [] (Expected& e) { e.limitDb = 1.5f; } },
        { "nan limit", { { "limitDb", "nan" }, { "ceilingDb", "-2" } }, [] (Expected&) {} },
        { "fade beyond a float", { { "fadeInSeconds", "1e300" }, { "fadeOutSeconds", "1e999" } },
          [] (Expected& e) { e.fadeIn = 60.0f; } },
        { "fades", { { "fadeInSeconds", "12" }, { "fadeOutSeconds", "30" } },
          [] (Expected& e) { e.fadeIn = 12.0f; e.fadeOut = 30.0f; } },
        { "view compare", { { "view", "compare" } }, [] (Expected& e) { e.view = ViewMode::Compare; } },
        { "view Compare", { { "view", "Compare" } }, [] (Expected&) {} },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        // Removes the file of the row before; otherwise a row with an empty map would read that
        // one.
        folder().deleteRecursively();

        if (! k.file.empty())
            fixtures::writeSettings (folder(), k.file);

        // LC_ALL overrides the other locale variables, so the language does not depend on the
        // machine that runs the test. It has to be set before the component is built and is put
        // back at the end of each pass.
        ScopedEnvironment locale ("LC_ALL", k.lcAll != nullptr ? k.lcAll : "C.UTF-8");
        world.mp3Encoder = k.encoder;
        Expected e;
        k.differs (e);

        auto& c = build();
        const auto& s = c.planSettings;

        EXPECT_EQ (s.autoTarget, e.autoTarget);
        EXPECT_FLOAT_EQ (s.targetLufs, e.targetLufs);
        EXPECT_FLOAT_EQ (s.amount, e.amount);
        EXPECT_FLOAT_EQ (s.rangeDb, e.rangeDb);
        EXPECT_EQ (s.rideStyle, e.ride);
        EXPECT_FLOAT_EQ (s.limitDb, e.limitDb);
        EXPECT_FLOAT_EQ (s.ceilingDbtp, e.ceilingDbtp);
        EXPECT_FLOAT_EQ (s.fadeInSeconds, e.fadeIn);
        EXPECT_FLOAT_EQ (s.fadeOutSeconds, e.fadeOut);
        EXPECT_EQ (c.outputFormat, e.outputFormat);
        // The language and the skin are read from global state, not from the component, so they
        // show that building it applied them.
        EXPECT_EQ (getUiLanguage(), e.language);
        EXPECT_EQ (currentSkin, e.skin);
        EXPECT_EQ (c.rideView.viewMode, e.view);
        EXPECT_EQ (c.compareTab.getToggleState(), e.view == ViewMode::Compare);

        // The controls show the values, within their ranges and steps.
        EXPECT_TRUE (c.rideStyleButtons[(size_t) e.ride].getToggleState());
        EXPECT_EQ (c.autoButton.getToggleState(), e.autoTarget);
        // The knob holds a double and the setting a float, and a value such as -0.1f is not
        // exactly -0.1, hence the small tolerance.
        EXPECT_NEAR (c.rangeKnob.slider.getValue(), juce::jlimit (1.0, 12.0, (double) e.rangeDb), 1e-6);
        EXPECT_NEAR (c.limitKnob.slider.getValue(), e.limitDb, 1e-6);
        EXPECT_NEAR (c.ceilingKnob.slider.getValue(), e.ceilingDbtp, 1e-6);
        EXPECT_NEAR (c.fadeOutKnob.slider.getValue(), e.fadeOut, 1e-6);
        // The one row with AUTO off stores -30, so both the setting and the knob must stand at
        // -24. The rows with AUTO on expect the knob at -14.
        EXPECT_NEAR (c.targetKnob.slider.getValue(), e.autoTarget ? -14.0 : juce::jlimit (-24.0, -6.0, (double) e.targetLufs), 1e-6);

        // From here on c and s refer to a destroyed component and must not be used.
        fixtures::destroy (component, gates);
        // The language stays set after the component is gone, so a Spanish row would otherwise
        // leave it behind for what runs next.
        setUiLanguage (UiLanguage::English);
    }
}

// The file starts with two keys only. One turned knob must write the full set, including settings
// nobody touched.
TEST_F (MainComponentSettings, AChangeSavesEveryPlanSettingAtOnce)
{
    // From before the limiter setting: both limiter keys get their defaults.
    fixtures::writeSettings (folder(), { { "ceilingDb", "-2" }, { "view", "compare" } });
    auto& c = build();

    // The synchronous notification runs the listeners before setValue returns, so the saved values
    // can be read on the next line without waiting. The knob counts in percent and the file in
    // fractions: 80 is stored as 0.8.
    c.amountKnob.slider.setValue (80.0, juce::sendNotificationSync);

    auto s = saved();
    EXPECT_EQ (s["autoTarget"], "1");
    EXPECT_NEAR (s["targetLufs"].getDoubleValue(), -14.0, 1e-6);
    EXPECT_NEAR (s["amount"].getDoubleValue(), 0.8, 1e-6);
    EXPECT_NEAR (s["rangeDb"].getDoubleValue(), 6.0, 1e-6);
    EXPECT_EQ (s["ride"], "1");
    // The stored -2 had no limit beside it and was dropped when read, so the first save replaces
    // it with the default.
    EXPECT_NEAR (s["ceilingDb"].getDoubleValue(), -0.1, 1e-6);
    EXPECT_NEAR (s["limitDb"].getDoubleValue(), 1.0, 1e-6);
    EXPECT_NEAR (s["fadeInSeconds"].getDoubleValue(), 0.0, 1e-9);
    EXPECT_NEAR (s["fadeOutSeconds"].getDoubleValue(), 0.0, 1e-9);
    EXPECT_EQ (s["outputFormat"], "0");
    // The view was read from the file and not changed, so the save must carry it through.
    EXPECT_EQ (s["view"], "compare");

    // Turning TARGET switches AUTO off and saves that.
    c.targetKnob.slider.setValue (-18.0, juce::sendNotificationSync);
    // The map is a copy from before the change, so it is read again.
    s = saved();
    EXPECT_EQ (s["autoTarget"], "0");
    EXPECT_NEAR (s["targetLufs"].getDoubleValue(), -18.0, 1e-6);
    EXPECT_FALSE (c.autoButton.getToggleState());

    // AUTO back on keeps the knob's value as the manual target.
    c.autoButton.setToggleState (true, juce::sendNotification);
    s = saved();
    EXPECT_EQ (s["autoTarget"], "1");
    EXPECT_NEAR (s["targetLufs"].getDoubleValue(), -18.0, 1e-6);

    // A ride style.
    c.rideStyleButtons[2].setToggleState (true, juce::sendNotification);
    // The style is stored as the index of its button.
    EXPECT_EQ (saved()["ride"], "2");
    EXPECT_EQ (c.planSettings.rideStyle, 2);
}

// Follows one value from the file through the setting, the plan and the knob and back into the
// file; -24 has to appear at each stage, not only on the knob.
TEST_F (MainComponentSettings, AManualTargetOutsideTheKnobIsLimitedToItAtOnce)
{
    fixtures::writeSettings (folder(), { { "targetLufs", "-30" }, { "autoTarget", "0" } });
    auto& c = build();
    const auto set = temp / "set.wav";
    ASSERT_TRUE (fixtures::writeSet (set, 20.0));

    ASSERT_TRUE (fixtures::openAndPlan (*component, set));
    EXPECT_FLOAT_EQ (c.plan->settings.targetLufs, -24.0f);
    // With AUTO off the plan aims at the manual target itself, so the effective target must equal
    // the limited one.
    EXPECT_FLOAT_EQ (c.plan->effectiveTargetLufs, -24.0f);
    EXPECT_DOUBLE_EQ (c.targetKnob.slider.getValue(), -24.0);

    // A knob that has nothing to do with the target is turned on purpose: a change saves the other
    // plan settings too, so -24 must now replace the -30 in the file.
    c.fadeInKnob.slider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (c.planSettings.targetLufs, -24.0f);
    EXPECT_NEAR (saved()["targetLufs"].getDoubleValue(), -24.0, 1e-6);
}

TEST_F (MainComponentSettings, EveryNumberIsLimitedToTheRangeAndStepsOfItsControl)
{
    // Expected values from the controls' ranges and steps: TARGET -24..-6 by 0.1, AMOUNT
    // 0..100 % by 1, RANGE 1..12 by 0.5, LIMIT 0..6 by 0.1, CEILING -3..0 by 0.1, IN and OUT
    // 0..60 s by 1. A text that is no number, and one beyond a double, reads as the default.
    struct NumberCase
    {
        const char* key;
        const char* stored;
        // In the unit of the setting, not of the control: AMOUNT moves in percent, but 0.33 is
        // expected here.
        float expected;
    };

    // Values are limited to the range and rounded to the nearest step: -14.06 gives -14.1, 4.3
    // gives 4.5 and 4.2 gives 4.0, and the half-way 2.5 goes up to 3. The amount 0.333 is 33.3 %,
    // rounded to 33 % and kept as 0.33. Text left over after a number, as in 12abc, spoils the
    // whole value, but spaces around it do not. 1e-400 is too small for a double and reads as 0,
    // not as the default -0.1.
    const NumberCase cases[] = {
        { "targetLufs", "-1000", -24.0f }, { "targetLufs", "3", -6.0f }, { "targetLufs", "-14.04", -14.0f },
        { "targetLufs", "-14.06", -14.1f }, { "targetLufs", "12abc", -14.0f }, { "targetLufs", "-inf", -14.0f },
        { "targetLufs", " -20 ", -20.0f }, { "targetLufs", "-2e1", -20.0f }, { "targetLufs", "0x10", -14.0f },
        { "amount", "-0.5", 0.0f }, { "amount", "7", 1.0f }, { "amount", "0.333", 0.33f }, { "amount", "nan", 1.0f },
        { "amount", "", 1.0f },
        { "rangeDb", "-1000", 1.0f }, { "rangeDb", "-6", 1.0f }, { "rangeDb", "0", 1.0f }, { "rangeDb", "1e999", 6.0f },
        { "rangeDb", "4.3", 4.5f }, { "rangeDb", "4.2", 4.0f }, { "rangeDb", "13", 12.0f },
        { "limitDb", "9", 6.0f }, { "limitDb", "2.04", 2.0f }, { "limitDb", "0", 0.0f },
        { "ceilingDb", "1000", 0.0f }, { "ceilingDb", "-7", -3.0f }, { "ceilingDb", "-0.56", -0.6f },
        { "ceilingDb", "1e-400", 0.0f }, { "ceilingDb", "--1", -0.1f },
        { "fadeInSeconds", "-5", 0.0f }, { "fadeInSeconds", "600", 60.0f }, { "fadeInSeconds", "2.5", 3.0f },
        { "fadeOutSeconds", "1e308", 60.0f }, { "fadeOutSeconds", "9.4", 9.0f }, { "fadeOutSeconds", "1.2.3", 0.0f },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.key) + " = \"" + k.stored + "\"");
        folder().deleteRecursively();

        std::map<juce::String, juce::String> file { { k.key, k.stored } };
        // Without a valid limit the stored ceiling is ignored, and the ceiling rows would see -0.1
        // whatever they store.
        if (juce::String (k.key) == "ceilingDb")
            file["limitDb"] = "1";
        fixtures::writeSettings (folder(), file);

        auto& c = build();
        const auto& s = c.planSettings;
        // Ties the key in the file to the field it ends up in. A key added to the table needs an
        // entry here, or at() throws.
        const std::map<juce::String, float> read {
            { "targetLufs", s.targetLufs }, { "amount", s.amount }, { "rangeDb", s.rangeDb },
            { "limitDb", s.limitDb }, { "ceilingDb", s.ceilingDbtp }, { "fadeInSeconds", s.fadeInSeconds },
            { "fadeOutSeconds", s.fadeOutSeconds }
        };
        EXPECT_NEAR (read.at (k.key), k.expected, 1e-5);

        fixtures::destroy (component, gates);
    }
}

TEST_F (MainComponentSettings, NumbersFromOutsideTheControlsGiveThePlanOfTheControlsLimits)
{
    // Taken as they were, the first made gains that were not finite, and EXPORT wrote
    // silence; a negative range alone turned the ride into a flat boost. Each must plan
    // exactly as the control's nearest value does.
    struct PlanCase
    {
        // Two files that must lead to the same plan: one with values outside the controls, one
        // with the nearest values the controls allow.
        std::map<juce::String, juce::String> hostile, limited;
    };

    const PlanCase cases[] = {
        { { { "rangeDb", "-1000" }, { "ceilingDb", "1000" }, { "limitDb", "1" } },
          { { "rangeDb", "1" }, { "ceilingDb", "0" }, { "limitDb", "1" } } },
        { { { "rangeDb", "-3" } }, { { "rangeDb", "1" } } },
        { { { "limitDb", "40" }, { "ceilingDb", "-9" } }, { { "limitDb", "6" }, { "ceilingDb", "-3" } } },
    };

    // Written once and planned for both files of each row, so a difference between two plans can
    // only come from the settings.
    const auto set = temp / "set.wav";
    ASSERT_TRUE (fixtures::writeSet (set, 40.0));

    // Builds a component on the given file, plans the set and destroys the component. The plan is
    // used after that, so c.plan has to keep it alive. The result is null when opening or planning
    // fails.
    const auto planFor = [&] (const std::map<juce::String, juce::String>& file)
    {
        folder().deleteRecursively();
        fixtures::writeSettings (folder(), file);
        auto& c = build();
        const auto planned = fixtures::openAndPlan (c, set) ? c.plan : nullptr;
        fixtures::destroy (component, gates);
        return planned;
    };

    for (const auto& k : cases)
    {
        // Names the row by the value of its first key in sorted order, for example 1000 for the
        // first row, where ceilingDb comes before limitDb and rangeDb.
        SCOPED_TRACE (k.hostile.begin()->second);
        const auto hostile = planFor (k.hostile);
        const auto limited = planFor (k.limited);
        // Asserted rather than expected, because both plans are dereferenced below.
        ASSERT_NE (hostile, nullptr);
        ASSERT_NE (limited, nullptr);
        // With no ride values the loop below would pass without checking anything.
        ASSERT_FALSE (hostile->rideDb.empty());

        for (auto db : hostile->rideDb)
        {
            ASSERT_TRUE (std::isfinite (db));
            // 12 dB is the upper end of RANGE, so the ride must stay within it in both directions.
            ASSERT_LE (std::abs (db), 12.0f);
        }

        // Compared without a tolerance: once the settings are limited, both plans are worked out
        // from the same numbers and must agree exactly.
        EXPECT_EQ (hostile->rideDb, limited->rideDb);
        EXPECT_EQ (hostile->limiterGain, limited->limiterGain);

        // Adding the sample rate moves on by one second, so the set of 40 seconds is probed at
        // about 40 places.
        for (double position = 0.0; position < (double) hostile->numSamples; position += hostile->sampleRate)
        {
            const auto gain = hostile->gainAt (position);
            // A gain of zero would be finite too, but it would silence the set, so it has to be
            // above zero.
            ASSERT_TRUE (std::isfinite (gain) && gain > 0.0f) << position;
            ASSERT_EQ (gain, limited->gainAt (position)) << position;
        }
    }
}

TEST_F (MainComponentSettings, AnMp3ChoiceWithoutTheEncoderIsOverwrittenAtTheNextSave)
{
    fixtures::writeSettings (folder(), { { "outputFormat", "4" } });
    // Set before building, because the component decides on the stored format while it reads the
    // settings.
    world.mp3Encoder = false;
    auto& c = build();
    EXPECT_EQ (c.outputFormat, 0);
    EXPECT_EQ (saved()["outputFormat"], "4");   // nothing written by reading

    // Changing the range saves the format in use along with it. The stored 4 is lost for good and
    // does not return if the encoder is there at a later start.
    c.rangeKnob.slider.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (saved()["outputFormat"], "0");
}

TEST_F (MainComponentSettings, NothingIsWrittenWhenNothingChanged)
{
    // One value that is limited when read, one that reads as its default and one that is taken as
    // it is. None of them may be written back in its corrected form.
    fixtures::writeSettings (folder(), { { "ride", "7" }, { "targetLufs", "nan" }, { "view", "compare" } });
    const auto before = folder().getChildFile ("Trevanta.settings").loadFileAsString();

    build();
    // Destroyed before the file is read again, so that a save on closing would be noticed as well.
    fixtures::destroy (component, gates);

    // The whole text is compared, so even writing the same values in another layout would fail.
    EXPECT_EQ (folder().getChildFile ("Trevanta.settings").loadFileAsString(), before);
}

TEST_F (MainComponentSettings, WithoutASettingsFileNothingIsReadOrWritten)
{
    // Values other than the defaults: if this file were read after all, the ride style would be 0
    // and the skin 2.
    fixtures::writeSettings (folder(), { { "ride", "0" }, { "skin", "dark" } });
    const auto before = folder().getChildFile ("Trevanta.settings").loadFileAsString();

    // An empty file in place of the folder means no settings at all, which is why build() is not
    // used here.
    component = fixtures::makeComponent (fixtures::makeOptions (world, gates, {}), gates);
    EXPECT_EQ (component->settings, nullptr);
    EXPECT_EQ (component->planSettings.rideStyle, 1);
    EXPECT_EQ (currentSkin, 1);

    // A change must still work in memory without a file to save to: 50 % becomes 0.5.
    component->amountKnob.slider.setValue (50.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (component->planSettings.amount, 0.5f);
    fixtures::destroy (component, gates);

    EXPECT_EQ (folder().getChildFile ("Trevanta.settings").loadFileAsString(), before);
}

TEST (MainComponentSettingsFile, LiesInTheUsersConfigurationFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    {
        // An absolute folder in this variable takes the place of .config in the home folder.
        ScopedEnvironment xdg ("XDG_CONFIG_HOME", "/tmp/trevanta-config-test");
        EXPECT_EQ (settingsFileLocation ({}).getFullPathName(), "/tmp/trevanta-config-test/Orvik/Trevanta.settings");
    }

    {
        // A relative path is ignored, as if the variable were not set; otherwise the place would
        // depend on the folder the program was started from.
        ScopedEnvironment xdg ("XDG_CONFIG_HOME", "relative/folder");
        EXPECT_EQ (settingsFileLocation ({}), home.getChildFile (".config/Orvik/Trevanta.settings"));
    }

    {
        ScopedEnvironment xdg ("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ (settingsFileLocation ({}), home.getChildFile (".config/Orvik/Trevanta.settings"));
    }

    // A folder that is passed in holds the file directly, without the subfolder used in the user's
    // configuration folder.
    EXPECT_EQ (settingsFileLocation (juce::File ("/tmp/elsewhere")).getFullPathName(), "/tmp/elsewhere/Trevanta.settings");

    const auto options = makeSettingsOptions();
    EXPECT_EQ (options.applicationName, "Trevanta");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.folderName, "Orvik");
    // Time in milliseconds that a changed properties file may wait before it saves itself.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    // Key names are told apart by case, so a key must be read with exactly the spelling it was
    // written with.
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_EQ (options.processLock, nullptr);
}

TEST (MainComponentSettingsFile, SkinKeys)
{
    EXPECT_EQ (skinFromKey ("dark"), 2);
    EXPECT_EQ (skinFromKey ("medium"), 1);
    EXPECT_EQ (skinFromKey ("light"), 0);
    // The keys must match in case as well. A key that is not known gives the medium skin, which is
    // also the default.
    EXPECT_EQ (skinFromKey ("Dark"), 1);
    EXPECT_EQ (skinFromKey (""), 1);
    EXPECT_EQ (skinToKey (2), "dark");
    EXPECT_EQ (skinToKey (1), "medium");
    EXPECT_EQ (skinToKey (0), "light");
    // The two directions fall back differently: an unknown key reads as 1, but an unknown number
    // is written as light, which reads back as 0.
    EXPECT_EQ (skinToKey (7), "light");
}
