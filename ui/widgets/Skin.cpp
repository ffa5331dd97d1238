/*
 * Holds the colours that paint code reads and switches them between three skins. Each skin is a
 * constant column of packed ARGB values; loadSkinPalette picks one by index and copies it role by
 * role into the static members of SkinPalette. The index is kept in currentSkin, which
 * textOnAccent consults on each call instead of reading a stored role. Loading only writes these
 * globals and triggers no repaint, so it has to run before the first paint, and windows already on
 * screen need repainting after a change.
 */
#include "Skin.h"

#include "engine/texts/Translation.h"

namespace trevanta
{
    int currentSkin = 0;

    juce::Colour SkinPalette::background;
    juce::Colour SkinPalette::card;
    juce::Colour SkinPalette::cardTop;
    juce::Colour SkinPalette::border;
    juce::Colour SkinPalette::inset;
    juce::Colour SkinPalette::track;
    juce::Colour SkinPalette::accent;
    juce::Colour SkinPalette::original;
    juce::Colour SkinPalette::warning;
    juce::Colour SkinPalette::success;
    juce::Colour SkinPalette::text;
    juce::Colour SkinPalette::textDim;
    juce::Colour SkinPalette::grid;
    juce::Colour SkinPalette::playhead;
    juce::Colour SkinPalette::textOnBackground;
    juce::Colour SkinPalette::textDimOnBackground;
    juce::Colour SkinPalette::accentOnBackground;
    juce::Colour SkinPalette::knobTop;
    juce::Colour SkinPalette::knobBottom;
    juce::Colour SkinPalette::knobPointer;
    juce::Colour SkinPalette::knobTrack;
    // Starting value only: loading a skin replaces it with 0.07 (light) or 0.35 (medium and dark).
    float SkinPalette::insetShadowStrength = 0.25f;
    juce::Colour SkinPalette::shadow;
    juce::Colour SkinPalette::highlight;

    // Depends on currentSkin alone, so it gives opaque black even before a palette is loaded.
    juce::Colour SkinPalette::textOnAccent()
    {
        return currentSkin == static_cast<int> (Skin::Medium) ? juce::Colour (0xff24180c)
                                                               : juce::Colour (0xff000000);
    }

    namespace
    {
        /** One skin's column of the palette, in the order of SkinPalette's roles. */
        struct PaletteColumn
        {
            // The columns below are filled by position, so this order must match their value
            // lists. Two swapped colours would still compile, and a value left off the end would
            // silently become 0.
            juce::uint32 background, card, cardTop, border, inset, track, accent, original,
                         warning, success, text, textDim, grid, playhead, textOnBackground,
                         textDimOnBackground, accentOnBackground, knobTop, knobBottom,
                         knobPointer, knobTrack;
            float insetShadowStrength;
            juce::uint32 shadow, highlight;
        };

        // Values are 0xAARRGGBB. The grid's 0x15000000, for example, is black at alpha 21 of 255,
        // about 8 % opaque, so what lies beneath shows through.
        constexpr PaletteColumn lightColumn {
            0xffeeebe4, 0xfff6f4ef, 0xffffffff, 0xffd6d1c6, 0xfffbfaf7, 0xffe4e0d7, 0xffee7518,
            0xff4b6fdb, 0xffe03838, 0xff1c9a5e, 0xff25222b, 0xff7c7782, 0x15000000, 0xff25222b,
            0xff25222b, 0xff7c7782, 0xffee7518, 0xffffffff, 0xffe1ddd4, 0xff25222b, 0xffdcd7cd,
            0.07f, 0x29000000, 0xe6ffffff };

        // The background here is much lighter than the cards, so the three on-background roles are
        // dark browns that differ from text, textDim and accent. In the other two skins they
        // repeat those colours.
        constexpr PaletteColumn mediumColumn {
            0xffc99653, 0xff2d2218, 0xff3a2d20, 0xff4d3a27, 0xff1f1710, 0xff15100b, 0xfff4b52f,
            0xff92c4ea, 0xffff5b3d, 0xff97d77c, 0xfff5e7c9, 0xffb59e7b, 0x18f5e7c9, 0xfffff6e2,
            0xff2a1a0b, 0xff5a3c1e, 0xff6e2f0c, 0xff4c3a27, 0xff221911, 0xfff5e7c9, 0xff17110b,
            0.35f, 0x73000000, 0x12ffffff };

        constexpr PaletteColumn darkColumn {
            0xff141418, 0xff1d1d23, 0xff25252c, 0xff2e2e37, 0xff111115, 0xff0a0a0d, 0xffff8a2f,
            0xff86a0ff, 0xffff4a4a, 0xff58e0a0, 0xffe8e4dc, 0xff8a8690, 0x16ffffff, 0xffffffff,
            0xffe8e4dc, 0xff8a8690, 0xffff8a2f, 0xff36363e, 0xff19191e, 0xffe8e4dc, 0xff111115,
            0.35f, 0x99000000, 0x0fffffff };
    }

    void loadSkinPalette (int skin)
    {
        // Stored as given, without a range check. An index of 5 stays 5, yet loads the dark
        // colours, gets black accent text and is named "Dark".
        currentSkin = skin;

        // Binds to one of the constants without copying it.
        const auto& c = skin == static_cast<int> (Skin::Light)    ? lightColumn
                      : skin == static_cast<int> (Skin::Medium)   ? mediumColumn
                                                                  : darkColumn;

        // A new role needs its own line here as well as a value in each column; without the line
        // it keeps its initial value in every skin.
        SkinPalette::background          = juce::Colour (c.background);
        SkinPalette::card                = juce::Colour (c.card);
        SkinPalette::cardTop             = juce::Colour (c.cardTop);
        SkinPalette::border              = juce::Colour (c.border);
        SkinPalette::inset               = juce::Colour (c.inset);
        SkinPalette::track               = juce::Colour (c.track);
        SkinPalette::accent              = juce::Colour (c.accent);
        SkinPalette::original            = juce::Colour (c.original);
        SkinPalette::warning             = juce::Colour (c.warning);
        SkinPalette::success             = juce::Colour (c.success);
        SkinPalette::text                = juce::Colour (c.text);
        SkinPalette::textDim             = juce::Colour (c.textDim);
        SkinPalette::grid                = juce::Colour (c.grid);
        SkinPalette::playhead            = juce::Colour (c.playhead);
        SkinPalette::textOnBackground    = juce::Colour (c.textOnBackground);
        SkinPalette::textDimOnBackground = juce::Colour (c.textDimOnBackground);
        SkinPalette::accentOnBackground  = juce::Colour (c.accentOnBackground);
        SkinPalette::knobTop             = juce::Colour (c.knobTop);
        SkinPalette::knobBottom          = juce::Colour (c.knobBottom);
        SkinPalette::knobPointer         = juce::Colour (c.knobPointer);
        SkinPalette::knobTrack           = juce::Colour (c.knobTrack);
        SkinPalette::insetShadowStrength = c.insetShadowStrength;
        SkinPalette::shadow              = juce::Colour (c.shadow);
        SkinPalette::highlight           = juce::Colour (c.highlight);
    }

    // Tests the index in the same way as loadSkinPalette, so the name matches the colours loaded
    // for any value.
    juce::String getSkinDisplayName (int skin)
    {
        if (skin == static_cast<int> (Skin::Light))
            return translate ("Light");

        if (skin == static_cast<int> (Skin::Medium))
            return translate ("Medium (wood)");

        return translate ("Dark");
    }
}
