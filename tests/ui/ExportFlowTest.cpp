// The export flow on the main component with the real engine on small sets made at test time:
// the save dialog and its answer, extension rules, the refusal to overwrite the recording,
// the question before a corrected name replaces a file, cancel, failure, cut first, a dialog
// answered after another set was opened, the plan of the settings on screen at the answer
// (waited for when it is still being made), and the ways of giving up a wait for a cut.

#include "support/MainComponentTest.h"

#include "engine/export/ExportFormat.h"
#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;

namespace
{
    // The tests drive a real MainComponent whose contacts with the outside are recorded instead of
    // shown: dialogs, alerts and revealed files land in world, replace questions land in this
    // fixture. A test builds the component, opens a set, presses EXPORT and then supplies each
    // answer itself, so it can check the state between any two steps. Gates stop a background job
    // at a named point for the checks that need it still running.
    class ExportFlow : public fixtures::MainComponentTest
    {
    protected:
        MainComponent& build()
        {
            auto options = fixtures::makeOptions (world, gates, temp / "settings");
            // The answer function is stored, not called, so the component stays in its asking
            // state until the test calls the stored function with true or false.
            options.askOkCancel = [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
            {
                questions.emplace_back (title, message);
                answers.push_back (std::move (answer));
            };
            component = fixtures::makeComponent (std::move (options), gates);
            return *component;
        }

        /** EXPORT on the open set: the dialog it asked for (or null when none opened). */
        const FileDialogRequest* pressExport()
        {
            // The list keeps the dialogs of earlier exports, so only a grown count proves that
            // this press opened one. The dialog must be requested inside startExport() itself; one
            // that comes later, after a cut is measured, has to be awaited by the test.
            const auto before = world.dialogs.size();
            component->startExport();
            return world.dialogs.size() > before ? &world.dialogs.back() : nullptr;
        }

        // Ready is also the state after a failed or cancelled export, and before one has begun.
        // True therefore means only that nothing is running; callers check the alerts and
        // lastExportFile for the outcome.
        bool waitUntilReady (int timeoutMs = 30000)
        {
            return trevanta::testing::pumpUntil ([this] { return component->state == MainComponent::Ready; }, timeoutMs);
        }

        /** Exports the open set under the typed name and waits for the result. */
        void exportAs (const juce::File& typed)
        {
            ASSERT_NE (pressExport(), nullptr);
            world.answerDialog (typed);
            ASSERT_TRUE (waitUntilReady());
        }

        // Both lists grow together: answers[i] settles questions[i].
        std::vector<std::pair<juce::String, juce::String>> questions;
        std::vector<std::function<void (bool)>> answers;
    };
}

TEST_F (ExportFlow, ExportWritesTheLeveledSetAndShowsIt)
{
    auto& c = build();
    const auto source = makeSet ("night set.wav");
    ASSERT_TRUE (fixtures::openAndPlan (c, source));

    // Armed before the dialog is answered, because the job may reach this point as soon as it
    // starts. The checks of the overlay and the buttons below then look at an export that cannot
    // finish early.
    gates.hold (JobPoint::exportStarted);
    const auto* dialog = pressExport();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->save);
    EXPECT_EQ (dialog->title, "Save the leveled set");
    EXPECT_EQ (dialog->start, temp / "night set (Leveled).wav");
    EXPECT_EQ (dialog->pattern, "*.wav");

    const auto target = temp / "out.wav";
    world.answerDialog (target);

    EXPECT_EQ (c.state, MainComponent::Exporting);
    EXPECT_TRUE (c.busyOverlay.isVisible());
    EXPECT_EQ (c.busyOverlay.title, "EXPORTING THE LEVELED SET");
    // The bytes c2 b7 are the middle dot in UTF-8; CharPointer_UTF8 makes the string decode them
    // as one character.
    EXPECT_EQ (c.busyOverlay.subtitle, juce::String (juce::CharPointer_UTF8 ("out.wav  \xc2\xb7  WAV \xc2\xb7 16-bit")));
    EXPECT_FALSE (c.exportButton.isEnabled());
    EXPECT_FALSE (c.showInExplorerButton.isVisible());

    // EXPORT again while the export runs does nothing.
    EXPECT_EQ (pressExport(), nullptr);

    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::exportStarted));
    gates.release (JobPoint::exportStarted);
    ASSERT_TRUE (waitUntilReady());

    EXPECT_TRUE (world.alerts.empty());
    EXPECT_EQ (c.lastExportFile, target);
    EXPECT_TRUE (c.showInExplorerButton.isVisible());
    EXPECT_FALSE (c.busyOverlay.isVisible());

    // The written file, read by ffprobe: the source's own format and length.
    const auto probed = testsupport::probe (target);
    // The probe's values are texts, so numbers are compared as strings. For PCM in a WAV file
    // duration_ts counts sample frames, which is why it can be held against numSamples directly.
    EXPECT_EQ (probed.at ("codec_name"), "pcm_s16le");
    EXPECT_EQ (probed.at ("sample_rate"), "44100");
    EXPECT_EQ (probed.at ("channels"), "2");
    EXPECT_EQ (probed.at ("duration_ts"), juce::String (c.analysis->numSamples));

    // SHOW IN EXPLORER reveals the written file.
    c.showInExplorerButton.onClick();
    ASSERT_EQ (world.revealed.size(), 1u);
    EXPECT_EQ (world.revealed[0], target);
}

TEST_F (ExportFlow, ExtensionsOfTypedNames)
{
    struct Case { const char* source; int type; const char* proposed; const char* typed; const char* written; };

    // An extension that suits the chosen format is kept as typed, a missing one is added and a
    // wrong one is replaced, not appended to: under FLAC "typed.txt" gives typed.flac, not
    // typed.txt.flac. Under AIFF both .aiff and .aif stay, while .wav turns into the proposed
    // .aif.
    const Case cases[] = {
        // As the original for a .wave source: .wav and .wave are both accepted as typed.
        { "a.wave", (int) ExportType::AsOriginal, "a (Leveled).wave", "typed.wav", "typed.wav" },
        { "a.wave", (int) ExportType::AsOriginal, "a (Leveled).wave", "typed", "typed.wave" },
        { "a.wav", (int) ExportType::Flac, "a (Leveled).flac", "typed", "typed.flac" },
        { "a.wav", (int) ExportType::Flac, "a (Leveled).flac", "typed.txt", "typed.flac" },
        { "a.wav", (int) ExportType::Aiff, "a (Leveled).aif", "typed.aiff", "typed.aiff" },
        { "a.wav", (int) ExportType::Aiff, "a (Leveled).aif", "typed.aif", "typed.aif" },
        { "a.wav", (int) ExportType::Aiff, "a (Leveled).aif", "typed.wav", "typed.aif" },
    };

    auto& c = build();
    juce::String openSource;

    for (const auto& entry : cases)
    {
        // Rows with the same source stand together, so the set is opened and measured only twice
        // for the seven rows.
        if (openSource != entry.source)
        {
            ASSERT_TRUE (fixtures::openAndPlan (c, makeSet (entry.source, 6.0)));
            openSource = entry.source;
        }

        c.setOutputFormat (entry.type);
        ASSERT_TRUE (fixtures::waitForPlan (c));

        const auto* dialog = pressExport();
        ASSERT_NE (dialog, nullptr) << entry.typed;
        EXPECT_EQ (dialog->start.getFileName(), entry.proposed) << entry.typed;
        EXPECT_EQ (dialog->pattern, "*" + dialog->start.getFileExtension()) << entry.typed;

        world.answerDialog (temp / entry.typed);
        ASSERT_TRUE (waitUntilReady()) << entry.typed;

        EXPECT_TRUE (world.alerts.empty()) << entry.typed;
        EXPECT_EQ (c.lastExportFile, temp / entry.written) << entry.typed;
        // The written file is deleted at the end of the row. Both "typed" and "typed.txt" end up
        // as typed.flac, and a leftover from the first would make the second raise a replace
        // question that this test never answers.
        EXPECT_TRUE ((temp / entry.written).existsAsFile()) << entry.typed;

        // Only for corrected names, since otherwise the typed file is the written one and has to
        // exist. The juce::String makes this a comparison of texts; two const char pointers would
        // compare addresses.
        if (juce::String (entry.typed) != entry.written)
            EXPECT_FALSE ((temp / entry.typed).exists()) << entry.typed;

        (temp / entry.written).deleteFile();
    }
}

TEST_F (ExportFlow, TheRecordingIsNeverTheTarget)
{
    auto& c = build();
    const auto source = makeSet ("set.wav");
    ASSERT_TRUE (fixtures::openAndPlan (c, source));
    const auto original = testsupport::contentOf (source);

    // Both links have paths of their own but lead to the source's data, so comparing path names
    // alone would let the export write over the recording.
    const auto symbolic = temp / "link.wav";
    ASSERT_EQ (symlink (source.getFullPathName().toRawUTF8(), symbolic.getFullPathName().toRawUTF8()), 0);
    const auto hard = temp / "hard.wav";
    ASSERT_EQ (link (source.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);

    const juce::File targets[] = { source, symbolic, hard, temp / "set" /* corrected to set.wav */ };

    for (const auto& target : targets)
    {
        // Cleared for each target so that the count of one below belongs to this answer alone.
        world.alerts.clear();
        ASSERT_NE (pressExport(), nullptr);
        world.answerDialog (target);

        EXPECT_EQ (c.state, MainComponent::Ready) << target.getFullPathName();
        ASSERT_EQ (world.alerts.size(), 1u) << target.getFullPathName();
        EXPECT_EQ (world.alerts[0].first, "Trevanta");
        EXPECT_EQ (world.alerts[0].second, "Pick another name: Trevanta never overwrites the original recording.");
    }

    // Gives an export started by mistake time to do its damage before the content is compared. No
    // question may appear either: "set" is corrected to the existing set.wav, and the refusal has
    // to come before the offer to replace it.
    trevanta::testing::pumpFor (100);
    EXPECT_TRUE (questions.empty());
    EXPECT_EQ (testsupport::contentOf (source), original);
}

TEST_F (ExportFlow, CorrectedNameOfAnExistingFileIsAskedAbout)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));
    c.setOutputFormat ((int) ExportType::Flac);
    ASSERT_TRUE (fixtures::waitForPlan (c));

    // The text serves as a marker: it survives a refusal, and after a replacement the probe finds
    // real FLAC audio in its place.
    const auto existing = temp / "mix.flac";
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    // "mix" typed: the dialog's overwrite warning saw no "mix", but "mix.flac" exists.
    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog (temp / "mix");
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].first, "Trevanta");
    EXPECT_EQ (questions[0].second, "mix.flac already exists. Do you want to replace it?");
    EXPECT_EQ (c.state, MainComponent::Ready);

    answers[0] (false);
    // A wrongly started export would need the message loop to finish, so the loop runs before the
    // state and the file are checked.
    trevanta::testing::pumpFor (200);
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");

    // Asked again, and this time replaced.
    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog (temp / "mix");
    ASSERT_EQ (questions.size(), 2u);
    answers[1] (true);
    EXPECT_EQ (c.state, MainComponent::Exporting);
    ASSERT_TRUE (waitUntilReady());
    EXPECT_EQ (c.lastExportFile, existing);
    EXPECT_EQ (testsupport::probe (existing).at ("codec_name"), "flac");

    // A typed name that needs no correction is the dialog's business: no question.
    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog (existing);
    EXPECT_EQ (questions.size(), 2u);
    ASSERT_TRUE (waitUntilReady());

    // In Spanish.
    setUiLanguage (UiLanguage::Spanish);
    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog (temp / "mix");
    ASSERT_EQ (questions.size(), 3u);
    EXPECT_EQ (questions[2].second, juce::String (juce::CharPointer_UTF8 ("mix.flac ya existe. \xc2\xbfQuieres reemplazarlo?")));
    answers[2] (false);
}

TEST_F (ExportFlow, AnAnswerAfterTheSetChangedIsDropped)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("first.wav")));
    const auto answeredBefore = world.dialogs.size();
    ASSERT_NE (pressExport(), nullptr);
    EXPECT_EQ (world.dialogs.size(), answeredBefore + 1);
    // Copied out of the list so that the first dialog can still be answered after another set has
    // been opened.
    auto handler = world.dialogHandlers.back();

    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("second.wav")));
    handler (temp / "late.wav");
    trevanta::testing::pumpFor (300);

    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_FALSE ((temp / "late.wav").exists());
    EXPECT_EQ (c.lastExportFile, juce::File());

    // Also dropped while the set is being measured.
    ASSERT_NE (pressExport(), nullptr);
    auto second = world.dialogHandlers.back();
    // Holding the analysis guarantees that the second answer arrives in the Measuring state,
    // however fast the machine measures the set.
    gates.hold (JobPoint::analysisStarted);
    c.loadFile (temp / "first.wav");
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));
    second (temp / "during.wav");
    EXPECT_EQ (c.state, MainComponent::Measuring);
    gates.release (JobPoint::analysisStarted);
    ASSERT_TRUE (fixtures::waitForPlan (c));
    trevanta::testing::pumpFor (200);
    EXPECT_FALSE ((temp / "during.wav").exists());
}

TEST_F (ExportFlow, TheExportWritesThePlanShownWhenTheDialogIsAnswered)
{
    auto& c = build();
    const auto source = makeSet ("set.wav");
    ASSERT_TRUE (fixtures::openAndPlan (c, source));
    ASSERT_NE (pressExport(), nullptr);
    const auto dialogPlan = c.plan;

    // A knob turned while the dialog is open gives a new plan of the same set, far quieter;
    // it is on screen when the dialog is answered, so it is the one written.
    c.planSettings.autoTarget = false;
    c.planSettings.targetLufs = -40.0f;
    c.requestPlan();
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan != dialogPlan; }, 20000));
    const auto laterPlan = c.plan;

    world.answerDialog (temp / "out.wav");
    ASSERT_TRUE (waitUntilReady());

    // The written samples against the source's, both decoded by sox: the gain at a point in
    // the louder stretch (10 s .. 12 s) is the later plan's, not the dialog's.
    const auto in = testsupport::decodeWithSox (source);
    const auto out = testsupport::decodeWithSox (temp / "out.wav");
    ASSERT_EQ (in.size(), out.size());

    const juce::int64 from = 11 * 44100, to = from + 4410;
    double sumIn = 0, sumOut = 0, sumGain = 0;

    for (auto frame = from; frame < to; ++frame)
    {
        sumIn += std::abs ((double) in[(size_t) frame * 2]);
        sumOut += std::abs ((double) out[(size_t) frame * 2]);
        sumGain += laterPlan->gainAt ((double) frame);
    }

    const double written = sumOut / sumIn;
    const double expected = sumGain / (double) (to - from);
    const double earlier = dialogPlan->gainAt ((double) from);

    ASSERT_GT (std::abs (expected - earlier), 0.2 * expected) << "the two plans should differ here";
    EXPECT_NEAR (written, expected, 0.02 * expected);
}

namespace
{
    /** Integrated loudness of a written stereo 44.1 kHz file by libebur128. */
    double loudnessOf (const juce::File& file)
    {
        double loudness = 0.0, peak = 0.0;
        EXPECT_TRUE (testsupport::measureWithEbur128 (file, 2, 44100.0, loudness, peak)) << file.getFullPathName();
        return loudness;
    }
}

TEST_F (ExportFlow, AnExportAnsweredBeforeThePlanOfTheTurnedKnobWaitsForIt)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 30.0)));

    // A quiet manual target, planned.
    c.targetKnob.slider.setValue (-24.0, juce::sendNotificationSync);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan->settings.targetLufs == -24.0f; }, 20000));
    const auto quietPlan = c.plan;

    // TARGET turned up while the plan worker is held: the new plan is pending when EXPORT is
    // pressed and the dialog answered.
    gates.hold (JobPoint::planStarted);
    c.targetKnob.slider.setValue (-12.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planStarted));
    ASSERT_EQ (c.plan, quietPlan);

    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog (temp / "out.wav");

    // Nothing is written yet: the busy card shows, the controls are locked.
    trevanta::testing::pumpFor (100);
    EXPECT_EQ (c.state, MainComponent::Exporting);
    EXPECT_TRUE (c.busyOverlay.isVisible());
    EXPECT_FALSE (c.targetKnob.isEnabled());
    EXPECT_EQ (gates.arrivals (JobPoint::exportStarted), 0);
    EXPECT_FALSE ((temp / "out.wav").exists());

    gates.release (JobPoint::planStarted);
    ASSERT_TRUE (waitUntilReady());
    ASSERT_EQ (c.lastExportFile, temp / "out.wav");
    EXPECT_TRUE (world.alerts.empty());
    ASSERT_FLOAT_EQ (c.plan->settings.targetLufs, -12.0f);

    // The file, measured by libebur128, has the loudness of the plan for -12, not of the one
    // for -24.
    const double measured = loudnessOf (temp / "out.wav");
    ASSERT_GT (c.plan->integratedAfter - quietPlan->integratedAfter, 3.0f) << "the two plans should differ";
    EXPECT_NEAR (measured, c.plan->integratedAfter, 0.3);
}

TEST_F (ExportFlow, CancelGivesUpAnExportWaitingForItsPlan)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));

    gates.hold (JobPoint::planStarted);
    c.targetKnob.slider.setValue (-12.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::planStarted));
    const auto before = temp.entries();

    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog (temp / "out.wav");
    ASSERT_EQ (c.state, MainComponent::Exporting);

    c.busyOverlay.cancelButton.onClick();
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_FALSE (c.busyOverlay.isVisible());
    EXPECT_TRUE (c.targetKnob.isEnabled());

    // The plan that then arrives is shown, and starts nothing.
    gates.release (JobPoint::planStarted);
    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan->settings.targetLufs == -12.0f; }, 20000));
    trevanta::testing::pumpFor (200);
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_EQ (gates.arrivals (JobPoint::exportStarted), 0);
    EXPECT_EQ (temp.entries(), before);
    EXPECT_EQ (c.lastExportFile, juce::File());
}

TEST_F (ExportFlow, CancelLeavesNothingBehind)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));
    // Listed after the source is made, so a partial or temporary file left by the export would
    // show up as an extra entry.
    const auto before = temp.entries();

    gates.hold (JobPoint::exportStarted);
    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog (temp / "out.wav");
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::exportStarted));

    // The test never releases the gate itself, so the cancel has to bring the component back to
    // Ready while the job is held at its start.
    c.busyOverlay.cancelButton.onClick();
    ASSERT_TRUE (waitUntilReady());

    EXPECT_TRUE (world.alerts.empty());
    EXPECT_EQ (c.lastExportFile, juce::File());
    EXPECT_FALSE (c.showInExplorerButton.isVisible());
    EXPECT_EQ (temp.entries(), before);
}

TEST_F (ExportFlow, FailedExportShowsTheEnginesMessage)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));

    ASSERT_NE (pressExport(), nullptr);
    // The test never creates this folder, so the export has no place to write its file.
    world.answerDialog ((temp / "missing folder").getChildFile ("out.wav"));
    ASSERT_TRUE (waitUntilReady());

    ASSERT_EQ (world.alerts.size(), 1u);
    EXPECT_EQ (world.alerts[0].first, "Export failed");
    EXPECT_FALSE (world.alerts[0].second.isEmpty());
    // The exact wording is left to the engine, but a failure must not be reported as a cancel.
    EXPECT_NE (world.alerts[0].second, "Cancelled.");
    EXPECT_EQ (c.lastExportFile, juce::File());

    // In Spanish the title is translated; the engine's message arrives translated already.
    setUiLanguage (UiLanguage::Spanish);
    ASSERT_NE (pressExport(), nullptr);
    world.answerDialog ((temp / "missing folder").getChildFile ("out.wav"));
    ASSERT_TRUE (waitUntilReady());
    ASSERT_EQ (world.alerts.size(), 2u);
    EXPECT_EQ (world.alerts[1].first, juce::String (juce::CharPointer_UTF8 ("La exportaci\xc3\xb3n ha fallado")));
}

TEST_F (ExportFlow, CancelledDialogDoesNothing)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));
    const auto before = temp.entries();

    ASSERT_NE (pressExport(), nullptr);
    // An empty File is how a dismissed dialog answers.
    world.answerDialog (juce::File());
    trevanta::testing::pumpFor (100);

    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_TRUE (world.alerts.empty());
    EXPECT_EQ (temp.entries(), before);
}

TEST_F (ExportFlow, ExportInTheCutViewMeasuresTheCutFirst)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 20.0)));

    // Unmoved handles: the ride view comes back and the dialog opens at once.
    c.setCutViewActive (true);
    ASSERT_TRUE (c.cutViewActive);
    ASSERT_NE (pressExport(), nullptr);
    EXPECT_FALSE (c.cutViewActive);
    EXPECT_TRUE (c.rideTab.getToggleState());
    world.answerDialog (juce::File());

    // Moved handles: the cut is measured, and its plan opens the dialog by itself.
    c.setCutViewActive (true);
    c.cutView.setCut (4.0, 16.0);
    const auto dialogs = world.dialogs.size();
    // Called directly, since no dialog is due yet: the count must stay the same until the cut has
    // been measured.
    c.startExport();
    EXPECT_EQ (c.state, MainComponent::Measuring);
    EXPECT_EQ (c.busyOverlay.title, "CUTTING THE SET");
    EXPECT_EQ (world.dialogs.size(), dialogs);

    ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return world.dialogs.size() == dialogs + 1; }, 30000));
    // From 4 s to 16 s leaves 12 s, or 529200 frames at 44.1 kHz. The proposed name still comes
    // from the opened set.
    EXPECT_EQ (c.analysis->numSamples, (juce::int64) (12 * 44100));
    EXPECT_EQ (world.dialogs.back().start, temp / "set (Leveled).wav");

    world.answerDialog (temp / "cut.wav");
    ASSERT_TRUE (waitUntilReady());
    EXPECT_EQ (testsupport::probe (temp / "cut.wav").at ("duration_ts"), juce::String (12 * 44100));
}

TEST_F (ExportFlow, CancelledCutOpensNoDialog)
{
    auto& c = build();
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav", 20.0)));
    c.setCutViewActive (true);
    c.cutView.setCut (4.0, 16.0);

    gates.hold (JobPoint::analysisStarted);
    const auto dialogs = world.dialogs.size();
    c.startExport();
    ASSERT_TRUE (gates.waitUntilHeld (JobPoint::analysisStarted));
    EXPECT_TRUE (c.exportAfterCut);

    c.busyOverlay.cancelButton.onClick();
    ASSERT_TRUE (waitUntilReady());
    // A dialog opened late by the abandoned cut would appear during this wait.
    trevanta::testing::pumpFor (300);

    EXPECT_FALSE (c.exportAfterCut);
    EXPECT_EQ (world.dialogs.size(), dialogs);
}

TEST_F (ExportFlow, AnAbandonedWaitForACutNeverOpensTheDialogLater)
{
    // Each way of giving up an export that waits for its cut, taken while the cut or its plan
    // is still on the way; afterwards a knob is turned outside the cut view and its plan
    // arrives, which must open no dialog.
    struct Case
    {
        const char* name;
        JobPoint heldAt;                                 // where the cut (or its plan) is held
        std::function<void (MainComponent&)> abandon;
    };

    auto& c = build();
    const auto set = makeSet ("set.wav", 20.0);
    const auto other = makeSet ("other.wav", 8.0);

    const Case cases[] = {
        { "the cut view entered before the cut's plan", JobPoint::planStarted,
          [] (MainComponent& m) { m.cutTab.setToggleState (true, juce::sendNotification); } },
        { "another file opened before the cut's plan", JobPoint::planStarted,
          [other] (MainComponent& m) { m.loadFile (other); } },
        { "another file opened while the cut is measured", JobPoint::analysisStarted,
          [other] (MainComponent& m) { m.loadFile (other); } },
        { "the cut cancelled", JobPoint::analysisStarted,
          [] (MainComponent& m) { m.busyOverlay.cancelButton.onClick(); } },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.name);
        ASSERT_TRUE (fixtures::openAndPlan (c, set));

        c.setCutViewActive (true);
        c.cutView.setCut (4.0, 16.0);
        gates.hold (entry.heldAt);
        const auto dialogs = world.dialogs.size();
        c.startExport();
        ASSERT_TRUE (c.exportAfterCut);

        // The cut is measured and open, the ride view back, when its plan is held.
        if (entry.heldAt == JobPoint::planStarted)
            ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready && ! c.cutViewActive; }));

        ASSERT_TRUE (gates.waitUntilHeld (entry.heldAt));

        entry.abandon (c);
        gates.release (entry.heldAt);
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.state == MainComponent::Ready; }));
        EXPECT_FALSE (c.exportAfterCut);

        // Back outside the cut view with a plan, then a knob turned and planned.
        c.setCutViewActive (false);
        ASSERT_TRUE (fixtures::waitForPlan (c));
        const auto amount = c.amountKnob.slider.getValue() == 80.0 ? 70.0 : 80.0;
        c.amountKnob.slider.setValue (amount, juce::sendNotificationSync);
        ASSERT_TRUE (trevanta::testing::pumpUntil ([&] { return c.plan->settings.amount == (float) (amount / 100.0); }, 20000));
        trevanta::testing::pumpFor (150);

        EXPECT_EQ (world.dialogs.size(), dialogs);
        EXPECT_FALSE (c.exportAfterCut);
    }
}

TEST_F (ExportFlow, TheRealSaveDialogIsTheDefault)
{
    // zenity or kdialog would replace JUCE's own browser with theirs.
    if (juce::File ("/usr/bin/zenity").exists() || juce::File ("/usr/bin/kdialog").exists())
        GTEST_SKIP() << "a native dialog tool is installed";

    auto options = fixtures::makeOptions (world, gates, temp / "settings");
    // With no replacement given, the component falls back to its own file chooser.
    options.showFileDialog = nullptr;
    component = fixtures::makeComponent (std::move (options), gates);
    auto& c = *component;
    ASSERT_TRUE (fixtures::openAndPlan (c, makeSet ("set.wav")));

    c.startExport();
    // The cast gives null both when nothing is modal and when the modal component is something
    // else, so one check covers both.
    auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Save the leveled set");
    EXPECT_EQ (&box->getLookAndFeel(), &c.dialogLookAndFeel);

    // Dismissed: nothing is written.
    box->exitModalState (0);
    // JUCE delivers the result of a modal component through the message loop, so the chooser's
    // answer arrives only while this pumps.
    trevanta::testing::pumpFor (300);
    EXPECT_EQ (c.state, MainComponent::Ready);
    EXPECT_FALSE ((temp / "set (Leveled).wav").exists());
}
