// Closing the main component while its job thread measures or its plan thread computes: the
// destructor returns once both have finished (nothing is killed), and their late results find
// no component and are dropped. Run under the sanitizers as well: nothing may leak or be
// touched after it is gone.

#include "support/MainComponentFixtures.h"

#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace trevanta;
using trevanta::fixtures::JobGates;
using trevanta::fixtures::OutsideWorld;

namespace
{
    class MainComponentShutdown : public ::testing::TestWithParam<JobPoint>
    {
    protected:
        void TearDown() override
        {
            for (auto point : { JobPoint::analysisStarted, JobPoint::analysisFinished, JobPoint::planStarted,
                                JobPoint::planFinished })
                gates.release (point);

            if (component != nullptr)
                fixtures::destroy (component, gates);

            trevanta::testing::pumpFor (20);
        }

        void build()
        {
            component = fixtures::makeComponent (fixtures::makeOptions (world, gates, temp / "settings"), gates);
        }

        /** Destroys the component and returns how long the destructor took, in ms. */
        double destroyTimed()
        {
            const auto start = std::chrono::steady_clock::now();
            fixtures::destroy (component, gates);
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        }

        testsupport::TempFolder temp;
        OutsideWorld world;
        JobGates gates;
        std::unique_ptr<MainComponent> component;
    };

    using MainComponentClosingWhileMeasuring = MainComponentShutdown;
    using MainComponentClosingWhilePlanning = MainComponentShutdown;
}

TEST_P (MainComponentClosingWhileMeasuring, CancelsJoinsAndDropsTheResult)
{
    build();
    const auto file = temp / "set.wav";
    ASSERT_TRUE (fixtures::writeSet (file, 60.0));

    // Held before measuring, the job is let go by the cancel flag and comes back "Cancelled.";
    // held after measuring, it posts a complete analysis for a component about to go.
    gates.hold (GetParam());
    component->loadFile (file);
    ASSERT_TRUE (gates.waitUntilHeld (GetParam()));

    const auto ms = destroyTimed();
    EXPECT_LT (ms, 10000.0);
    EXPECT_EQ (gates.arrivals (JobPoint::analysisFinished), 1);

    // The posted result runs against a component that no longer exists.
    trevanta::testing::pumpFor (200);
}

INSTANTIATE_TEST_SUITE_P (Points, MainComponentClosingWhileMeasuring,
                          ::testing::Values (JobPoint::analysisStarted, JobPoint::analysisFinished));

TEST_P (MainComponentClosingWhilePlanning, WaitsForThePlanAndDropsIt)
{
    build();
    const auto file = temp / "set.wav";
    ASSERT_TRUE (fixtures::writeSet (file, 30.0));
    ASSERT_TRUE (fixtures::openAndPlan (*component, file));

    const int computed = gates.arrivals (JobPoint::planFinished);
    gates.hold (GetParam());
    component->amountKnob.slider.setValue (40.0, juce::sendNotificationSync);
    ASSERT_TRUE (gates.waitUntilHeld (GetParam()));

    // The plan thread is let go only while the destructor already waits for it.
    std::thread releaser ([this]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        gates.release (GetParam());
    });

    const auto ms = destroyTimed();
    releaser.join();

    EXPECT_GE (ms, 350.0);                                           // it waited, it did not kill
    EXPECT_EQ (gates.arrivals (JobPoint::planFinished), computed + 1);   // the plan was finished

    trevanta::testing::pumpFor (200);
}

INSTANTIATE_TEST_SUITE_P (Points, MainComponentClosingWhilePlanning,
                          ::testing::Values (JobPoint::planStarted, JobPoint::planFinished));

TEST (MainComponentLifetime, BuiltAndDestroyedManyTimesWithAndWithoutASet)
{
    testsupport::TempFolder temp;
    const auto file = temp / "set.wav";
    ASSERT_TRUE (fixtures::writeSet (file, 10.0));

    for (int i = 0; i < 6; ++i)
    {
        OutsideWorld world;
        JobGates gates;
        auto component = fixtures::makeComponent (fixtures::makeOptions (world, gates, temp / "settings"), gates);

        if (i % 2 == 1)
            component->loadFile (file);

        if (i % 3 == 2)
            trevanta::testing::pumpFor (5 * i);

        fixtures::destroy (component, gates);
        trevanta::testing::pumpFor (10);
    }

    // The plain constructor, without an audio device or a settings file.
    auto plain = std::make_unique<MainComponent> (false);
    EXPECT_EQ (plain->settings, nullptr);
    EXPECT_EQ (plain->state, MainComponent::Empty);
    plain->loadFile (file);
    plain.reset();
    trevanta::testing::pumpFor (50);
}
