#pragma once

// Recordings made in memory for the cut view's tests, and mouse events from JUCE's main
// mouse source.

#include "ui/widgets/CutView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace cutviewtest
{
    /** A recording of the given length whose bins and blocks are all zero (digital silence),
        at a sample rate that is a multiple of 32 so bins fall on exact times. */
    inline std::shared_ptr<trevanta::Analysis> makeSilentRecording (double seconds, double sampleRate = 3200.0)
    {
        auto analysis = std::make_shared<trevanta::Analysis>();
        analysis->formatName = "WAV file";
        analysis->sampleRate = sampleRate;
        analysis->blockSize = std::max (1, (int) std::lround (0.1 * sampleRate));
        analysis->numSamples = (int64_t) std::llround (seconds * sampleRate);
        analysis->fileLengthInSamples = analysis->numSamples;
        analysis->blockPower.assign ((size_t) ((analysis->numSamples + analysis->blockSize - 1) / analysis->blockSize), 0.0f);
        analysis->truePeak.assign ((size_t) ((analysis->numSamples + 31) / 32), 0.0f);
        analysis->meanSquare.assign (analysis->truePeak.size(), 0.0f);
        return analysis;
    }

    /** The linear power of a block that reads as lufs. */
    inline float powerOfLufs (float lufs)
    {
        return (float) std::pow (10.0, ((double) lufs + 0.691) / 10.0);
    }

    /** A view of width x height with a recording, showing all of it. */
    struct ViewWithRecording
    {
        explicit ViewWithRecording (std::shared_ptr<trevanta::Analysis> recording, int width = 1000, int height = 400)
            : analysis (std::move (recording))
        {
            view.setSize (width, height);
            view.setAnalysis (analysis);
        }

        std::shared_ptr<trevanta::Analysis> analysis;
        trevanta::CutView view;
    };

    /** A mouse event at (x, y) on the component, from the main mouse source. */
    inline juce::MouseEvent mouseAt (juce::Component& component, float x, float y,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                     int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now, { x, y }, now,
                                 clicks, false);
    }

    inline juce::MouseWheelDetails wheel (float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        return details;
    }

    /** One notch of an X11 wheel. */
    constexpr float notch = 50.0f / 256.0f;
}
