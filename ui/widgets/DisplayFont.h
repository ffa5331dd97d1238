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

    /** Whether the display typeface has a glyph for every character of text (control
        characters such as line breaks draw nothing and count as drawn). Read from the embedded
        font's own character map. */
    bool displayFontCanDraw (const juce::String& text);

    /** The system's own sans-serif typeface, which has the glyphs of many more scripts than the
        display font (Cyrillic, Greek, CJK, ...). */
    juce::Typeface::Ptr getSystemTypeface();

    /** The system typeface at a height in pixels. */
    juce::Font makeSystemFont (float height, bool bold = false);

    /** The font that draws text: the display font at height, or the system typeface where the
        display font lacks one of its characters (a file name in Cyrillic, say). */
    juce::Font makeFontFor (const juce::String& text, float height);
}
