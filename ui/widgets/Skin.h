#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta
{
    /** The window's three looks. Medium (wood) is the default. */
    enum class Skin : int
    {
        Light = 0,
        Medium = 1,
        Dark = 2
    };

    /** The index of the skin in force for the whole process; 0 until the first loadSkinPalette. */
    extern int currentSkin;

    /** The colour roles every paint routine reads, all of the current skin. Before the first
        loadSkinPalette every colour is transparent black. Message thread only. */
    struct SkinPalette
    {
        static juce::Colour background;          // window background, base of its texture
        static juce::Colour card;                // raised surfaces: card bottom, buttons, menus
        static juce::Colour cardTop;             // top of the card gradient
        static juce::Colour border;              // outlines of panels, cards and buttons
        static juce::Colour inset;               // fill of inset panels, list and combo boxes
        static juce::Colour track;               // tracks of meters, progress and scroll bars
        static juce::Colour accent;              // the leveled signal, highlights, accent buttons
        static juce::Colour original;            // the unleveled signal
        static juce::Colour warning;             // errors, limiter, peaks over the ceiling
        static juce::Colour success;             // the saved-file line
        static juce::Colour text;                // main text
        static juce::Colour textDim;             // secondary text, labels, disabled values
        static juce::Colour grid;                // translucent grid lines
        static juce::Colour playhead;            // playhead and hover lines
        static juce::Colour textOnBackground;    // text drawn straight on the window background
        static juce::Colour textDimOnBackground; // dim text on the window background
        static juce::Colour accentOnBackground;  // accent text on the window background
        static juce::Colour knobTop;             // top of the knob body gradient
        static juce::Colour knobBottom;          // bottom of the knob body gradient
        static juce::Colour knobPointer;         // knob pointer while enabled
        static juce::Colour knobTrack;           // knob track arc
        static float insetShadowStrength;        // opacity of the inner top shadow of inset panels
        static juce::Colour shadow;              // drop shadows
        static juce::Colour highlight;           // 1-px top highlights

        /** Text on accent-coloured surfaces: a dark brown in the wood skin, black otherwise. */
        static juce::Colour textOnAccent();
    };

    /** Makes skin (0, 1 or 2) current and sets every role of SkinPalette to its colours. */
    void loadSkinPalette (int skin);

    /** The skin's name for the menu, translated: "Light", "Medium (wood)", or "Dark" for any
        other value. */
    juce::String getSkinDisplayName (int skin);
}
