#pragma once

// The base of the tests that drive one main component with the real engine: its temporary
// folder, recorded outside world and job gates, and a tear-down that lets every held job go,
// destroys the component before its gates and puts the language back.

#include "support/MainComponentFixtures.h"

#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

namespace trevanta::fixtures
{
    class MainComponentTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            for (auto point : { JobPoint::analysisStarted, JobPoint::analysisFinished, JobPoint::planStarted,
                                JobPoint::planFinished, JobPoint::exportStarted, JobPoint::exportFinished })
                gates.release (point);

            if (component != nullptr)
                destroy (component, gates);

            trevanta::testing::pumpFor (20);
            setUiLanguage (UiLanguage::English);
        }

        /** A set of uneven loudness written in the temporary folder (WAV, FLAC or MP3 by the
            name's extension). */
        juce::File makeSet (const juce::String& name, double seconds = 12.0)
        {
            const auto file = temp / name;
            EXPECT_TRUE (writeSetAs (file, seconds)) << name;
            return file;
        }

        testsupport::TempFolder temp;
        OutsideWorld world;
        JobGates gates;
        std::unique_ptr<MainComponent> component;
    };
}
