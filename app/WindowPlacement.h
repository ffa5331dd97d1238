#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace trevanta
{
    /** The stored window placement: the client area's position and size in logical pixels at
        the desktop scale it was written with, and whether the window was full screen
        (maximised); when it was, the four numbers are where it returns to. */
    struct WindowState
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        float scale = 1.0f;
        bool fullScreen = false;
    };

    /** The native frame around the client area, in unscaled pixels. */
    struct FrameInsets
    {
        int top = 32;
        int left = 8;
        int bottom = 8;
        int right = 8;
    };

    /** Where the window goes at start-up and at what user-interface scale. */
    struct WindowPlacement
    {
        float scale = 1.0f;
        juce::Rectangle<int> bounds;   // logical pixels at scale
        int minimumWidth = 1000;
        int minimumHeight = 600;
        bool fullScreen = false;
    };

    /** "x y width height scale" with the scale to three decimals, and " max" when full screen,
        e.g. "370 162 1180 780 1.000". */
    juce::String formatWindowState (const WindowState& state);

    /** Reads a stored text; nothing for any text that is not exactly in the stored form or
        whose values are out of range (so a damaged or foreign text is as good as none). */
    std::optional<WindowState> parseWindowState (const juce::String& text);

    /** Equal within a relative float epsilon, or within the smallest normal float. */
    bool scalesAreEqual (float a, float b);

    /** The area multiplied by factor and rounded inward to whole pixels (left and top up,
        right and bottom down; empty when they cross). */
    juce::Rectangle<int> scaleAreaInward (juce::Rectangle<int> area, float factor);

    /** The display (index into areas, unscaled pixels) whose area overlaps the stored window's
        frame most, the earlier one on a tie; -1 when the frame overlaps none of them. */
    int pickDisplayForBounds (const WindowState& state, const std::vector<juce::Rectangle<int>>& areas,
                              FrameInsets insets);

    /** The largest scale, in steps of 0.01 between 0.5 and 1, at which the display's area
        (unscaled pixels) less the frame holds the window's minimum size with a little room. */
    float uiScaleForDisplay (juce::Rectangle<int> area, FrameInsets insets);

    /** The window's bounds inside a display's logical area with logical insets: the saved
        bounds (logical, at the placement's scale) kept on the display when given, else the
        default size centred; the size is cut to what the display holds but not below the
        minimum where the display has room for it. */
    juce::Rectangle<int> fitWindowBounds (juce::Rectangle<int> logicalArea, FrameInsets logicalInsets,
                                          std::optional<juce::Rectangle<int>> savedBounds);

    /** The whole placement from a stored text (may be empty or bad), the displays' usable areas
        in unscaled pixels, the index of the main display and the frame insets. Pure. */
    WindowPlacement computeWindowPlacement (const juce::String& text, const std::vector<juce::Rectangle<int>>& areas,
                                            int preferredDisplay, FrameInsets insets);
}
