#pragma once

// Helpers of the main component's tests: a component kept away from the sound card, the
// user's own settings and real dialogs (its settings file in a temporary folder), records of
// what it asked of the outside world, gates that hold its job and plan threads at a point,
// and small sets of uneven loudness made at test time as WAV, FLAC or MP3.

#include "support/ExportFixtures.h"
#include "support/MessagePump.h"
#include "support/SignalFiles.h"
#include "ui/MainComponent.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace trevanta::fixtures
{
    /** What the component asked of the outside world. Dialogs are kept with their result
        handlers, so a test can answer them later with answerDialog. */
    struct OutsideWorld
    {
        std::vector<FileDialogRequest> dialogs;
        std::vector<FileDialogResult> dialogHandlers;
        std::vector<std::pair<juce::String, juce::String>> alerts;   // title, message
        std::vector<std::pair<juce::String, juce::String>> questions; // title, message
        bool answerOk = true;                                          // the answer to every question
        std::vector<juce::String> addresses;
        std::vector<juce::File> revealed;
        juce::uint32 counterMs = 1000;
        juce::int64 nowMs = 1'700'000'000'000;
        bool mp3Encoder = true;

        /** Answers the last dialog with the file (an empty file = cancelled). */
        void answerDialog (const juce::File& chosen)
        {
            if (! dialogHandlers.empty())
            {
                auto handler = dialogHandlers.back();
                handler (chosen);
            }
        }
    };

    /** Holds a thread at chosen job points. hold(point, n) makes the next n arrivals at that
        point wait until release(point); a held job thread is also let go when the component's
        cancel flag rises (as the real job would notice at its next progress report), so a new
        job or the destructor can always join it. */
    class JobGates
    {
    public:
        void hold (JobPoint point, int arrivals = 1)
        {
            std::lock_guard<std::mutex> lock (mutex);
            held[point] = arrivals;
            released[point] = false;
        }

        void release (JobPoint point)
        {
            std::lock_guard<std::mutex> lock (mutex);
            released[point] = true;
            changed.notify_all();
        }

        /** Waits (on the test's thread) until a thread sits at the point; false on time-out. */
        bool waitUntilHeld (JobPoint point, int timeoutMs = 20000)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                     [&] { return waiting[point] > 0; });
        }

        /** How many times a thread reached the point. */
        int arrivals (JobPoint point)
        {
            std::lock_guard<std::mutex> lock (mutex);
            return reached[point];
        }

        /** The options' hook. */
        void arrive (JobPoint point)
        {
            std::unique_lock<std::mutex> lock (mutex);
            ++reached[point];

            if (held[point] <= 0)
                return;

            --held[point];
            ++waiting[point];
            changed.notify_all();

            // Woken by release; polled for the cancel flag, which nobody notifies. A gate never
            // blocks for more than a minute, so a failing test cannot hang the run.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

            while (! released[point] && ! cancelled() && std::chrono::steady_clock::now() < deadline)
                changed.wait_for (lock, std::chrono::milliseconds (2));

            --waiting[point];
        }

        /** The component whose cancel flag lets held job threads go. */
        std::atomic<MainComponent*> component { nullptr };

    private:
        bool cancelled() const
        {
            auto* c = component.load();
            return c != nullptr && c->cancelRequested.load();
        }

        std::mutex mutex;
        std::condition_variable changed;
        std::map<JobPoint, int> held, waiting, reached;
        std::map<JobPoint, bool> released;
    };

    /** Options for a test component: no audio device, no default look and feel, the settings
        file in folder (none when folder is empty), no timer (tests call tick), every dialog,
        alert, question, address and reveal recorded, the clocks and the encoder's presence
        from world, the update feed on a closed local port, and the job points through gates. */
    inline MainComponentOptions makeOptions (OutsideWorld& world, JobGates& gates, const juce::File& folder)
    {
        MainComponentOptions options;
        options.openAudioDevice = false;
        options.setDefaultLookAndFeel = false;
        options.useSettingsFile = folder != juce::File();
        options.settingsFolder = folder;
        options.startTimer = false;
        options.showFileDialog = [&world] (const FileDialogRequest& request, FileDialogResult handler)
        {
            world.dialogs.push_back (request);
            world.dialogHandlers.push_back (std::move (handler));
        };
        options.showAlert = [&world] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)
        {
            world.alerts.emplace_back (title, message);
        };
        options.askOkCancel = [&world] (const juce::String& title, const juce::String& message,
                                        std::function<void (bool)> onAnswer)
        {
            world.questions.emplace_back (title, message);
            onAnswer (world.answerOk);
        };

        // The automatic update check never leaves the machine: nothing listens on this port.
        options.updateFeedAddress = "http://127.0.0.1:1/wp-json/orvk/v1/latest";
        options.openAddress = [&world] (const juce::URL& address) { world.addresses.push_back (address.toString (true)); };
        options.revealFile = [&world] (const juce::File& file) { world.revealed.push_back (file); };
        options.millisecondCounter = [&world] { return world.counterMs; };
        options.currentTimeMillis = [&world] { return world.nowMs; };
        options.mp3EncoderAvailable = [&world] { return world.mp3Encoder; };
        options.onJobPoint = [&gates] (JobPoint point) { gates.arrive (point); };
        return options;
    }

    /** A component built from the options, its cancel flag watched by the gates. */
    inline std::unique_ptr<MainComponent> makeComponent (MainComponentOptions options, JobGates& gates)
    {
        auto component = std::make_unique<MainComponent> (std::move (options));
        gates.component.store (component.get());
        return component;
    }

    /** Destroys the component; the gates stop watching it first. */
    inline void destroy (std::unique_ptr<MainComponent>& component, JobGates& gates)
    {
        // The gates still need the flag while the destructor joins, so they are told only after.
        component.reset();
        gates.component.store (nullptr);
    }

    //==============================================================================
    /** A settings file written by hand, as JUCE's properties XML, before a component reads it. */
    inline void writeSettings (const juce::File& folder, const std::map<juce::String, juce::String>& values)
    {
        folder.createDirectory();
        juce::XmlElement root ("PROPERTIES");

        for (const auto& [key, value] : values)
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", value);
        }

        root.writeTo (folder.getChildFile ("Trevanta.settings"));
    }

    /** The settings file's values as text; empty when it does not exist. */
    inline std::map<juce::String, juce::String> readSettings (const juce::File& folder)
    {
        std::map<juce::String, juce::String> values;
        const auto xml = juce::parseXML (folder.getChildFile ("Trevanta.settings"));

        if (xml != nullptr)
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");

        return values;
    }

    //==============================================================================
    /** A stereo 44.1 kHz 16-bit WAV of seconds: a chord whose level steps every 10 s between
        a quieter and a louder "track" (about 11 dB apart), so the plan has something to ride.
        With silent set, the file holds only digital silence (no track level at all). */
    inline bool writeSet (const juce::File& file, double seconds, bool silent = false)
    {
        constexpr double rate = 44100.0;

        return trevanta::test::writeSignalFile (file, rate, 2, 16, (int64_t) std::llround (seconds * rate),
                                                [silent] (int64_t first, juce::AudioBuffer<float>& block)
        {
            if (silent)
                return;

            constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto frame = first + i;
                const double t = (double) frame / rate;
                const float level = ((frame / (int64_t) (10 * rate)) % 2 == 0) ? 0.09f : 0.32f;
                const double v = std::sin (twoPi * 220.0 * t) + 0.5 * std::sin (twoPi * 331.0 * t)
                                 + 0.3 * std::sin (twoPi * 1250.0 * t);
                const float sample = level * (float) v / 1.8f;
                block.setSample (0, i, sample);
                block.setSample (1, i, sample);
            }
        });
    }

    /** The same set as FLAC (flac) or MP3 (lame, 192 kb/s), by the file's extension; other
        extensions are written as WAV. */
    inline bool writeSetAs (const juce::File& file, double seconds)
    {
        if (! file.hasFileExtension ("flac;mp3"))
            return writeSet (file, seconds);

        const auto wav = file.withFileExtension ("source.wav");

        if (! writeSet (wav, seconds))
            return false;

        const bool ok = file.hasFileExtension ("flac")
                            ? testsupport::runTool ({ "flac", "--silent", "-f", "-o", file.getFullPathName(), wav.getFullPathName() })
                            : testsupport::runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName() });
        wav.deleteFile();
        return ok;
    }

    /** Pumps the message loop until the component holds a measured set and a plan for it. */
    inline bool waitForPlan (MainComponent& component, int timeoutMs = 30000)
    {
        return testing::pumpUntil ([&component]
        {
            return component.state == MainComponent::Ready && component.analysis != nullptr
                   && component.plan != nullptr && component.plan->numSamples == component.analysis->numSamples;
        }, timeoutMs);
    }

    /** Opens the file and waits for its plan. */
    inline bool openAndPlan (MainComponent& component, const juce::File& file, int timeoutMs = 30000)
    {
        component.loadFile (file);
        return waitForPlan (component, timeoutMs);
    }
}
