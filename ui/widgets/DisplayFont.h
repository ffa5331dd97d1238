#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta
{
    /** The display typeface: the embedded Inter Bold, plus the few symbols the window shows
        that the font lacks, drawn as outlines (the small down triangle of menu buttons).
        Made once on first use (from any thread) and kept until the process ends. */
    juce::Typeface::Ptr getDisplayTypeface();

    /** The display typeface at a height in pixels. */
    juce::Font makeFont (float height);

    /** The characters the display typeface draws from outlines of its own rather than from the
        embedded font. */
    juce::String getDisplayTypefaceAddedCharacters();
}
