// The keyboard of the main screen, with the key codes Linux delivers (letters in lower case,
// Shift+A as 65, Ctrl+E as 101 with Ctrl), over the component's states.
#include "MainScreenTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace trevanta;
using namespace trevanta::mainscreen;

namespace
{
    using Mods = juce::ModifierKeys;

    // The text character is passed as 0, so a press carries nothing but its key code and modifier
    // flags, and those have to be enough for keyPressed to recognise it.
    juce::KeyPress key (int code, int mods = 0)
    {
        return juce::KeyPress (code, juce::ModifierKeys (mods), 0);
    }

    struct KeyCase
    {
        const char* name;
        juce::KeyPress press;
        // What keyPressed must return: true when the screen takes the key, false when it leaves it
        // for other key handlers.
        bool consumed;
    };

    // Only Ctrl+O and Ctrl+E are taken while no set is ready.
    const KeyCase keysWithoutASet[] = {
        { "Ctrl+O",   key ('o', Mods::commandModifier), true },
        { "Ctrl+E",   key ('e', Mods::commandModifier), true },
        { "space",    key (' '), false },
        { "a",        key ('a'), false },
        { "b",        key ('b'), false },
        { "i",        key ('i'), false },
        { "o",        key ('o'), false },
        { "Home",     key (juce::KeyPress::homeKey), false },
        { "Left",     key (juce::KeyPress::leftKey), false },
        { "Right",    key (juce::KeyPress::rightKey), false },
    };

    // GoogleTest builds a new fixture object for each test, so no screen state carries over. The
    // folder and the recording are static and shared by the whole suite, so a test must not alter
    // set.
    class MainKeys : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            folder = std::make_unique<testsupport::TempFolder>();
            set = *folder / "set.wav";
            // The 60 s length is what the later tables count on: Shift+Right lands on 60, and an
            // uncut recording runs from 0 to 60.
            ASSERT_TRUE (writeSet (set, 60.0));
        }

        static void TearDownTestSuite()
        {
            folder.reset();
        }

        // ASSERT_TRUE returns from the function it stands in, which has to return void. A failure
        // here is recorded, but the calling test goes on with its next line.
        void openSet()
        {
            ASSERT_TRUE (openAndPlan (*mc, set));
        }

        Screen mc;

        // A pointer, so that the folder is made in SetUpTestSuite and not during static
        // initialisation.
        static inline std::unique_ptr<testsupport::TempFolder> folder;
        static inline juce::File set;
    };
}

TEST_F (MainKeys, EmptyScreenTakesOnlyTheCommandKeys)
{
    ASSERT_EQ (mc->state, MainComponent::Empty);

    // All rows go to the same screen. Ctrl+O in the first row leaves the state at Empty, so the
    // rows after it still meet a screen without a set.
    for (const auto& c : keysWithoutASet)
        EXPECT_EQ (mc->keyPressed (c.press), c.consumed) << c.name;

    // Ctrl+O opened the dialog once; the lower-case code that Linux delivers is enough.
    EXPECT_EQ ((int) mc.world.dialogs.size(), 1);
    // The dialog is the open dialog. Ctrl+E is taken as well, but without a set it brings up no
    // save dialog.
    EXPECT_FALSE (mc.world.dialogs.back().save);
    EXPECT_EQ (mc->state, MainComponent::Empty);
}

TEST_F (MainKeys, WhileMeasuringOnlyTheCommandKeysAreTaken)
{
    // The gate has to be closed before loadFile starts the job, or the analysis could run past
    // this point and the state could change while the keys are being pressed.
    mc.gates.hold (JobPoint::analysisStarted);
    mc->loadFile (set);
    ASSERT_EQ (mc->state, MainComponent::Measuring);
    // The state is Measuring as soon as loadFile returns; this waits until the job itself has
    // reached the gate and is stopped there.
    ASSERT_TRUE (mc.gates.waitUntilHeld (JobPoint::analysisStarted));

    for (const auto& c : keysWithoutASet)
        EXPECT_EQ (mc->keyPressed (c.press), c.consumed) << c.name;

    // Ctrl+O was among the keys pressed, and it must not break off the measurement.
    EXPECT_EQ (mc->state, MainComponent::Measuring);
    EXPECT_FALSE (mc->player->transport.isPlaying());

    // Lets the held job run on before the fixture, and the screen with it, is destroyed.
    mc.gates.release (JobPoint::analysisStarted);
}

TEST_F (MainKeys, ReadySetAnswersTheListeningAndPlayKeys)
{
    openSet();

    struct Case
    {
        const char* name;
        juce::KeyPress press;
        // A row with false here repeats the two states of the row before it, which proves that a
        // refused key changes nothing.
        bool consumed;
        bool listenLeveledAfter;
        bool playingAfter;
    };

    // Run in order: each row starts from the state the row before left.
    const Case table[] = {
        { "a",             key ('a'),                         true,  false, false },
        { "b",             key ('b'),                         true,  true,  false },
        { "Shift+A (65)",  key ('A', Mods::shiftModifier),    true,  false, false },
        { "B (66)",        key ('B', Mods::shiftModifier),    true,  true,  false },
        { "Ctrl+A",        key ('a', Mods::commandModifier),  true,  false, false },
        { "b again",       key ('b'),                         true,  true,  false },
        { "Shift+space",   key (' ', Mods::shiftModifier),    false, true,  false },
        { "Ctrl+space",    key (' ', Mods::commandModifier),  false, true,  false },
        { "Alt+space",     key (' ', Mods::altModifier),      false, true,  false },
        { "space",         key (' '),                         true,  true,  true  },
        { "space again",   key (' '),                         true,  true,  false },
        { "i outside cut", key ('i'),                         false, true,  false },
        { "o outside cut", key ('o'),                         false, true,  false },
        { "x",             key ('x'),                         false, true,  false },
        { "F1",            key (juce::KeyPress::F1Key),       false, true,  false },
    };

    // Modifiers make no difference to A and B, but space counts only when pressed alone: with
    // Shift, Ctrl or Alt it is refused. The first plain space starts playback and the second stops
    // it, so the later rows run with the transport at rest.
    for (const auto& c : table)
    {
        EXPECT_EQ (mc->keyPressed (c.press), c.consumed) << c.name;
        EXPECT_EQ (mc->listenLeveled, c.listenLeveledAfter) << c.name;
        // The listening choice is held by the component, the player and the two buttons. All of
        // them are checked after each key, since a handler that updated just some would let the
        // sound and the display disagree.
        EXPECT_EQ (mc->player->leveled.load(), c.listenLeveledAfter) << c.name;
        EXPECT_EQ (mc->leveledButton.getToggleState(), c.listenLeveledAfter) << c.name;
        EXPECT_EQ (mc->originalButton.getToggleState(), ! c.listenLeveledAfter) << c.name;
        EXPECT_EQ (mc->player->transport.isPlaying(), c.playingAfter) << c.name;
    }

    // No row opened a dialog, not even the plain o, so the one counted below comes from Ctrl+O.
    EXPECT_EQ ((int) mc.world.dialogs.size(), 0);
    EXPECT_TRUE (mc->keyPressed (key ('o', Mods::commandModifier)));
    EXPECT_EQ ((int) mc.world.dialogs.size(), 1);
}

TEST_F (MainKeys, StartingPlaybackResetsThePeakReading)
{
    openSet();
    // Set by hand, so that the reading differs from -120 before playback starts and the reset can
    // be seen.
    mc->outputMeter.peakMaxDb = -3.0f;
    ASSERT_TRUE (mc->keyPressed (key (' ')));
    EXPECT_EQ (mc->outputMeter.peakMaxDb, -120.0f);
    // Space again stops the playback before the test ends.
    ASSERT_TRUE (mc->keyPressed (key (' ')));
}

TEST_F (MainKeys, HomeLeftAndRightMoveThePlayheadWithinTheSet)
{
    openSet();
    const double length = mc->getTransportLengthSeconds();
    // The expected positions at the end of the set are written as 60, so a different length would
    // make the table meaningless.
    ASSERT_NEAR (length, 60.0, 0.01);

    struct Case
    {
        const char* name;
        double from;
        juce::KeyPress press;
        double expected;
    };

    const Case table[] = {
        { "Right",         20.0, key (juce::KeyPress::rightKey),                       30.0 },
        { "Left",          20.0, key (juce::KeyPress::leftKey),                        10.0 },
        { "Left at 4 s",    4.0, key (juce::KeyPress::leftKey),                         0.0 },
        { "Shift+Left",    50.0, key (juce::KeyPress::leftKey, Mods::shiftModifier),    0.0 },
        { "Shift+Right",    0.0, key (juce::KeyPress::rightKey, Mods::shiftModifier),   60.0 },
        { "Right near end", 55.0, key (juce::KeyPress::rightKey),                      60.0 },
        { "Home",          42.0, key (juce::KeyPress::homeKey),                         0.0 },
    };

    // A plain arrow moves 10 s and stops at the ends: 4 - 10 gives 0, and 55 + 10 gives 60. With
    // Shift it goes straight to the start or the end. Each row seeks first, so the order of the
    // rows doesn't matter.
    for (const auto& c : table)
    {
        mc->seekTransport (c.from);
        ASSERT_NEAR (mc->getTransportSeconds(), c.from, 0.001) << c.name;
        EXPECT_TRUE (mc->keyPressed (c.press)) << c.name;
        EXPECT_NEAR (mc->getTransportSeconds(), c.expected, 0.001) << c.name;
        // The ride view has to follow within the key press itself, as no tick runs between the key
        // and this check.
        EXPECT_NEAR (mc->rideView.getPlayhead(), c.expected, 0.001) << c.name;
    }
}

TEST_F (MainKeys, CutViewTakesIAndOButNotB)
{
    openSet();
    mc->setCutViewActive (true);
    ASSERT_TRUE (mc->cutViewActive);

    // B does nothing in the cut view; A still switches to the original.
    ASSERT_FALSE (mc->outputMeter.wholeSetShown);
    // The key is refused and the leveled side stays chosen, although the same key is taken outside
    // the cut view.
    EXPECT_FALSE (mc->keyPressed (key ('b')));
    EXPECT_TRUE (mc->listenLeveled);
    EXPECT_TRUE (mc->keyPressed (key ('a')));
    EXPECT_FALSE (mc->listenLeveled);

    // The cut view plays the untouched recording: its meter keeps the whole-set readout of
    // the plan hidden, and shows it again (of the original) once the view is left.
    EXPECT_FALSE (mc->outputMeter.wholeSetShown);
    EXPECT_FALSE (mc->outputMeter.leveled);
    mc->setCutViewActive (false);
    EXPECT_TRUE (mc->outputMeter.wholeSetShown);
    EXPECT_EQ (mc->outputMeter.wholeSetLufs, mc->plan->integratedBefore);
    // Back into the cut view, since i and o are refused outside it.
    mc->setCutViewActive (true);

    struct Case
    {
        const char* name;
        double startBefore, endBefore, playhead;
        juce::KeyPress press;
        double startAfter, endAfter;
    };

    const Case table[] = {
        // The start handle goes to the playhead, but never closer than 10 s to the end.
        { "i",                 0.0, 60.0, 20.0, key ('i'),                      20.0, 60.0 },
        { "i 5 s before end",  0.0, 50.0, 45.0, key ('i'),                      40.0, 50.0 },
        { "I (73, Shift)",     0.0, 60.0, 12.0, key ('I', Mods::shiftModifier), 12.0, 60.0 },
        // The end handle likewise, never closer than 10 s to the start.
        { "o",                 0.0, 60.0, 40.0, key ('o'),                       0.0, 40.0 },
        { "o 5 s after start", 20.0, 60.0, 25.0, key ('o'),                     20.0, 30.0 },
    };

    // With the cut at 0 to 50 and the playhead at 45, i puts the start at 50 - 10 = 40. With the
    // cut at 20 to 60 and the playhead at 25, o puts the end at 20 + 10 = 30. The opposite handle
    // must stay where it was, so both are checked.
    for (const auto& c : table)
    {
        mc->cutView.setCut (c.startBefore, c.endBefore);
        mc->cutView.setPlayhead (c.playhead);
        EXPECT_TRUE (mc->keyPressed (c.press)) << c.name;
        EXPECT_NEAR (mc->cutView.cutStart, c.startAfter, 1e-6) << c.name;
        EXPECT_NEAR (mc->cutView.cutEnd, c.endAfter, 1e-6) << c.name;
    }

    // Ctrl+O stays the open dialog in the cut view, not the end handle.
    mc->cutView.setCut (0.0, 60.0);
    // The playhead stands away from both handles on purpose: if Ctrl+O were handled as a plain o,
    // the end would move from 60 to 30 and the last check would fail.
    mc->cutView.setPlayhead (30.0);
    EXPECT_TRUE (mc->keyPressed (key ('o', Mods::commandModifier)));
    EXPECT_EQ ((int) mc.world.dialogs.size(), 1);
    EXPECT_NEAR (mc->cutView.cutEnd, 60.0, 1e-6);
}

TEST_F (MainKeys, DuringAnExportOnlyTheCommandKeysAreTaken)
{
    openSet();
    ASSERT_TRUE (holdExport (mc, *folder / "exported.wav"));
    // Counted once the export is under way, so that a dialog opened on the way there doesn't
    // matter; the keys below must add none.
    const auto dialogs = mc.world.dialogs.size();

    for (const auto& c : keysWithoutASet)
        EXPECT_EQ (mc->keyPressed (c.press), c.consumed) << c.name;

    // An export in progress opens no dialog, but the keys are still taken.
    EXPECT_EQ (mc.world.dialogs.size(), dialogs);
    EXPECT_EQ (mc->state, MainComponent::Exporting);
    // The space in the table was refused and must not have started playback beside the export.
    EXPECT_FALSE (mc->player->transport.isPlaying());
    mc.gates.release (JobPoint::exportStarted);
}
