#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta
{
    /** The logo for the current skin: on the Dark skin a copy whose near-black parts are light,
        otherwise the logo as embedded. Both are loaded and made once, on the first call. */
    juce::Image getLogoForSkin();

    /** The Dark-skin copy of a logo: an ARGB deep copy in which every visible pixel that is a
        dark neutral (red, green and blue within 30 of each other, the largest below 110)
        becomes 0xF2EEE6, keeping its own alpha. Every other pixel is unchanged. */
    juce::Image makeDarkSkinLogo (const juce::Image& logo);
}
