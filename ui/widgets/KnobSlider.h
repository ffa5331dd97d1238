#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trevanta
{
    /** How a knob's slider is set up. */
    struct KnobSliderSetup
    {
        double minimum = 0.0;
        double maximum = 1.0;
        double interval = 0.0;
        double defaultValue = 0.0;
        bool skewToQuarter = false; // put (minimum + maximum) / 4 at the middle of the travel
        int dragPixels = 220;       // pixels of mouse drag for the whole range
    };

    /** Sets up a knob's rotary slider and adds it to its owner as a visible child: range, skew,
        default (without notification), return to the default on a double-click or an Alt+click,
        a 270-degree arc, no keyboard focus. Every change with notification repaints the owner
        and then calls onChange when it is set. */
    void setUpKnobSlider (juce::Component& owner, juce::Slider& slider, const KnobSliderSetup& setup,
                          std::function<void()>& onChange);
}
