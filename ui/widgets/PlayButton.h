#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trevanta
{
    /** The round play/pause button of the transport: an accent disc with a play triangle, or two
        pause bars while the set plays. */
    class PlayButton : public juce::Button
    {
    public:
        explicit PlayButton (const juce::String& buttonName = "Play");

        /** True while the transport plays; the owner writes it and repaints the button. */
        bool playing = false;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayButton)
    };
}
