// Times the views of the main screen on a synthetic 2-hour set at 44.1 kHz shown whole, at
// the window's size: the ride view's column rebuild (run on every zoom step and every new
// plan), a full paint of the ride view into an image, and the cut view's envelope rebuild;
// then the whole main screen with that set open: a full paint, and a knob change until the
// new plan is shown, with where that time goes (to the plan thread, the plan there, back to
// the screen with the ride view's columns made for it); and the knob change until a window
// of the screen has painted the new plan.
// Each figure stands beside a reference measured in the same run: one plain pass over the
// arrays that measure reads, so the ratio says how many such passes it costs.
//
// A measure is one entry of the table in main(): a name, the work, and its reference.

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "ui/DisplayPreparation.h"
#include "ui/MainComponent.h"
#include "ui/widgets/CutView.h"
#include "ui/widgets/RideView.h"
#include "ui/widgets/Skin.h"

#include "tests/support/MessagePump.h"
#include "tests/support/SyntheticAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int viewWidth = 1148;   // the ride view in the default window
    constexpr int viewHeight = 426;
    constexpr int runs = 15;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    /** Median and fastest of a number of timed runs. */
    struct Timing
    {
        double median = 0.0;
        double fastest = 0.0;
    };

    Timing timeRuns (const std::function<void()>& work)
    {
        work(); // warm caches and first-use allocations
        std::vector<double> times;

        for (int i = 0; i < runs; ++i)
        {
            const auto start = Clock::now();
            work();
            times.push_back (millisecondsSince (start));
        }

        std::sort (times.begin(), times.end());
        return { times[times.size() / 2], times.front() };
    }

    /** The set every measure works on, with its plan (fades at both ends). */
    struct BenchSet
    {
        std::shared_ptr<const trevanta::Analysis> analysis;
        std::shared_ptr<const trevanta::Plan> plan;
    };

    BenchSet makeSet (double hours)
    {
        BenchSet set;
        set.analysis = std::make_shared<const trevanta::Analysis> (
            testsupport::makeSyntheticAnalysis (testsupport::syntheticDjSet (hours, 42), 44100.0, 42, 1.0f));

        trevanta::PlanSettings settings;
        settings.fadeInSeconds = 5.0f;
        settings.fadeOutSeconds = 10.0f;
        set.plan = trevanta::computePlan (*set.analysis, settings);
        return set;
    }

    double sink = 0.0; // keeps the plain passes from being optimised away

    /** A transparent component that notes the plan of the screen at each of its paints. */
    struct PaintProbe : juce::Component
    {
        PaintProbe() { setInterceptsMouseClicks (false, false); }

        void paint (juce::Graphics&) override { lastPainted = currentPlan ? currentPlan() : nullptr; }

        std::function<const void*()> currentPlan;
        const void* lastPainted = nullptr;
    };

    /** Where each knob change's time went, from the plan thread's job points. */
    struct KnobChangeSteps
    {
        std::atomic<Clock::rep> planStarted { 0 }, planFinished { 0 };   // set on the plan thread
        std::vector<double> toPlanThread, onPlanThread, backToScreen;     // ms, one per change

        static Clock::rep now() { return Clock::now().time_since_epoch().count(); }

        static double millisecondsBetween (Clock::rep from, Clock::rep to)
        {
            return std::chrono::duration<double, std::milli> (Clock::duration (to - from)).count();
        }

        void add (Clock::rep turned, Clock::rep shown)
        {
            toPlanThread.push_back (millisecondsBetween (turned, planStarted.load()));
            onPlanThread.push_back (millisecondsBetween (planStarted.load(), planFinished.load()));
            backToScreen.push_back (millisecondsBetween (planFinished.load(), shown));
        }

        static double median (std::vector<double> v)
        {
            if (v.empty())
                return 0.0;

            std::sort (v.begin(), v.end());
            return v[v.size() / 2];
        }

        void print() const
        {
            std::printf ("knob change, median of its %zu steps: to the plan thread %.2f ms, plan there %.2f ms,\n"
                         "  back to the screen with the ride view's columns %.2f ms\n",
                         onPlanThread.size(), median (toPlanThread), median (onPlanThread), median (backToScreen));
        }
    };

    /** One plain pass over the arrays a column rebuild reads: every bin's true peak, mean
        square and limiter gain. */
    void plainPassOverBins (const BenchSet& set)
    {
        const auto& a = *set.analysis;
        const auto& limiter = set.plan->limiterGain;
        const auto n = std::min ({ a.truePeak.size(), a.meanSquare.size(), limiter.size() });
        float peak = 0.0f, smallest = 1.0f;
        double sum = 0.0;

        for (size_t j = 0; j < n; ++j)
        {
            peak = std::max (peak, a.truePeak[j]);
            sum += (double) a.meanSquare[j];
            smallest = std::min (smallest, limiter[j]);
        }

        sink += sum + peak + smallest;
    }

    /** The same without the limiter gains: what the cut view reads. */
    void plainPassOverAnalysis (const BenchSet& set)
    {
        const auto& a = *set.analysis;
        const auto n = std::min (a.truePeak.size(), a.meanSquare.size());
        float peak = 0.0f;
        double sum = 0.0;

        for (size_t j = 0; j < n; ++j)
        {
            peak = std::max (peak, a.truePeak[j]);
            sum += (double) a.meanSquare[j];
        }

        sink += sum + peak;
    }

    std::unique_ptr<trevanta::RideView> makeRideView (const BenchSet& set, int maxThreads)
    {
        auto view = std::make_unique<trevanta::RideView>();
        view->maxRebuildThreads = maxThreads;
        view->setSize (viewWidth, viewHeight);
        view->setAnalysis (set.analysis);
        view->setPlan (set.plan);
        return view;
    }

    juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {},
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, now, { x, y }, now, 1, false };
    }

    //==============================================================================
    /** One line of the table: our work, the reference beside it, and the aim it should meet. */
    struct Measure
    {
        const char* name;
        std::function<void()> work;
        std::function<void()> reference;
        const char* aim;
    };

    void printHeader()
    {
        std::printf ("%-38s %9s %9s %10s %7s  %s\n", "measure", "ms", "fastest", "ref ms", "ratio", "aim");
    }

    void runMeasure (const Measure& m)
    {
        const auto ours = timeRuns (m.work);
        const auto reference = timeRuns (m.reference);
        std::printf ("%-38s %9.2f %9.2f %10.2f %7.2f  %s\n", m.name, ours.median, ours.fastest,
                     reference.median, ours.median / std::max (reference.median, 1.0e-6), m.aim);
    }

    //==============================================================================
    std::vector<Measure> rideViewMeasures (const BenchSet& set, std::vector<std::shared_ptr<void>>& keep)
    {
        auto threaded = std::shared_ptr<trevanta::RideView> (makeRideView (set, 0));
        auto single = std::shared_ptr<trevanta::RideView> (makeRideView (set, 1));
        auto painted = std::shared_ptr<trevanta::RideView> (makeRideView (set, 0));
        auto image = std::make_shared<juce::Image> (juce::Image::ARGB, viewWidth, viewHeight, true);

        painted->setPlayhead (1800.0);
        painted->mouseMove (mouseAt (*painted, 400.0f, 100.0f));
        painted->rebuildColumns();
        keep.insert (keep.end(), { threaded, single, painted, image });

        const auto bins = [set] { plainPassOverBins (set); };

        return {
            { "RideView::rebuildColumns, threads", [threaded] { threaded->rebuildColumns(); }, bins,
              "<= 16 ms and <= 3x" },
            { "RideView::rebuildColumns, one thread", [single] { single->rebuildColumns(); }, bins, "(for comparison)" },
            { "RideView paint, Ride, whole image",
              [painted, image]
              {
                  juce::Graphics g (*image);
                  painted->paintEntireComponent (g, true);
              },
              bins, "< 8 ms" },
            { "RideView paint, Compare, whole image",
              [painted, image]
              {
                  painted->viewMode = trevanta::ViewMode::Compare;
                  juce::Graphics g (*image);
                  painted->paintEntireComponent (g, true);
                  painted->viewMode = trevanta::ViewMode::Ride;
              },
              bins, "< 8 ms" },
        };
    }

    std::vector<Measure> cutViewMeasures (const BenchSet& set, std::vector<std::shared_ptr<void>>& keep)
    {
        auto cut = std::make_shared<trevanta::CutView>();
        cut->setSize (viewWidth, viewHeight);
        cut->setAnalysis (set.analysis);
        keep.push_back (cut);

        return {
            { "CutView::rebuildBuckets", [cut] { cut->rebuildBuckets(); }, [set] { plainPassOverAnalysis (set); },
              "<= 16 ms" },
        };
    }

    /** The same screen in a window of its own: a knob change until the window has painted the
        ride view with the new plan (a probe in front of the ride view notes the plan at each of
        its paints). Skipped when the system reports no display. */
    std::vector<Measure> windowMeasures (const BenchSet& set, std::vector<std::shared_ptr<void>>& keep,
                                         trevanta::MainComponentOptions options)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return {};

        options.onJobPoint = nullptr;
        auto window = std::make_shared<trevanta::MainComponent> (options);
        auto probe = std::make_shared<PaintProbe>();
        window->setSize (1180, 780);
        window->rideView.addAndMakeVisible (*probe);
        probe->setBounds (window->rideView.getLocalBounds());
        window->addToDesktop (0);
        window->setVisible (true);
        window->onAnalysisFinished (set.analysis, {}, window->jobId);
        trevanta::testing::pumpUntil ([&window] { return window->plan != nullptr; }, 60000);
        keep.insert (keep.end(), { probe, window });

        probe->currentPlan = [w = window.get()] { return (const void*) w->plan.get(); };

        auto planAlone = [set, window] { sink += trevanta::computePlan (*set.analysis, window->planSettings)->integratedAfter; };

        auto turnKnobInWindow = [window, probe]
        {
            const auto before = window->plan;
            const double next = window->amountKnob.slider.getValue() > 95.0 ? 90.0 : 100.0;
            window->amountKnob.slider.setValue (next, juce::sendNotificationSync);
            trevanta::testing::pumpUntil ([&]
            {
                return window->plan != before && probe->lastPainted == (const void*) window->plan.get();
            }, 60000);
        };

        return {
            { "knob change to plan on the window", turnKnobInWindow, planAlone, "(painted by the window)" },
        };
    }

    //==============================================================================
    /** The whole main screen at its start-up size with the set open and planned: a full
        paint, and a knob change until the new plan is in the screen and until it is painted
        (the message loop pumped), beside the plan's own time. */
    std::vector<Measure> mainScreenMeasures (const BenchSet& set, std::vector<std::shared_ptr<void>>& keep,
                                             const std::shared_ptr<KnobChangeSteps>& steps)
    {
        trevanta::MainComponentOptions options;
        options.openAudioDevice = false;
        options.setDefaultLookAndFeel = false;
        options.useSettingsFile = false;
        options.playbackEnabled = false;
        options.startTimer = false;
        options.onJobPoint = [steps] (trevanta::JobPoint point)
        {
            if (point == trevanta::JobPoint::planStarted)
                steps->planStarted = KnobChangeSteps::now();
            else if (point == trevanta::JobPoint::planFinished)
                steps->planFinished = KnobChangeSteps::now();
        };

        auto screen = std::make_shared<trevanta::MainComponent> (options);
        screen->setSize (1180, 780);
        screen->onAnalysisFinished (set.analysis, {}, screen->jobId);
        trevanta::testing::pumpUntil ([&screen] { return screen->plan != nullptr; }, 60000);
        screen->rideView.setPlayhead (1800.0);

        auto image = std::make_shared<juce::Image> (juce::Image::ARGB, 1180, 780, true);
        keep.insert (keep.end(), { screen, image });

        auto paintScreen = [screen, image]
        {
            juce::Graphics g (*image);
            screen->paintEntireComponent (g, true);
        };

        // AMOUNT between 90 and 100 %: every change asks for a plan of its own.
        auto turnKnob = [screen, steps]
        {
            const auto before = screen->plan;
            const double next = screen->amountKnob.slider.getValue() > 95.0 ? 90.0 : 100.0;
            const auto turned = KnobChangeSteps::now();
            screen->amountKnob.slider.setValue (next, juce::sendNotificationSync);
            trevanta::testing::pumpUntil ([&] { return screen->plan != before; }, 60000);
            steps->add (turned, KnobChangeSteps::now());
        };

        auto planAlone = [set, screen] { sink += trevanta::computePlan (*set.analysis, screen->planSettings)->integratedAfter; };

        // As while the player still holds the plans that knob turns replaced: no gain curve of
        // a released plan is there to be taken again.
        auto held = std::make_shared<std::vector<std::shared_ptr<const trevanta::Plan>>>();
        keep.push_back (held);
        auto planWithEarlierHeld = [set, screen, held]
        {
            held->push_back (trevanta::computePlan (*set.analysis, screen->planSettings));
        };

        std::vector<Measure> measures {
            { "MainComponent paint, whole screen", paintScreen, [set] { plainPassOverBins (set); }, "< 16 ms" },
            { "computePlan alone", planAlone, [set] { plainPassOverBins (set); }, "(the plan's own time)" },
            { "knob change to plan in the screen", turnKnob, planAlone, "< plan + 5 ms" },
            { "knob change to plan painted", [turnKnob, paintScreen] { turnKnob(); paintScreen(); }, planAlone,
              "(with one full paint)" },
            { "computePlan, earlier plans held", planWithEarlierHeld, planAlone, "(a fresh gain curve each)" },
        };

        for (auto& m : windowMeasures (set, keep, options))
            measures.push_back (std::move (m));

        return measures;
    }
}

int main()
{
    // On a bare X server the atoms a window manager would make are made first, so that the
    // window of the last measure opens as it does for the program.
    trevanta::windowManager::prepareDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    trevanta::loadSkinPalette ((int) trevanta::Skin::Medium);

    const auto set = makeSet (2.0);
    std::printf ("2-hour set at 44.1 kHz (%zu bins), views %d x %d showing it whole; %d runs, median and fastest;\n"
                 "reference: one plain pass over the arrays the measure reads (median); ratio = median / reference;\n"
                 "%u hardware threads\n",
                 set.analysis->truePeak.size(), viewWidth, viewHeight, runs, std::thread::hardware_concurrency());
    printHeader();

    std::vector<std::shared_ptr<void>> keep; // the components stay alive until every measure ran
    std::vector<Measure> measures;

    auto steps = std::make_shared<KnobChangeSteps>();

    for (auto&& group : { rideViewMeasures (set, keep), cutViewMeasures (set, keep), mainScreenMeasures (set, keep, steps) })
        measures.insert (measures.end(), group.begin(), group.end());

    for (const auto& m : measures)
        runMeasure (m);

    steps->print();

    std::printf ("(checksum %g)\n", sink);
    keep.clear();
    return 0;
}
