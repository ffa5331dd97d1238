/*
 * Checks the values that loadSkinPalette writes into the static members of SkinPalette, and the
 * display names of the skins. The roles table holds the expected colours, and expectPaletteOf
 * compares the whole table with the palette as it stands after a load. Palette and UI language are
 * both global, so each test loads the skin it needs, and the language test puts the former
 * language back.
 */
#include "ui/widgets/Skin.h"

#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{
    using trevanta::SkinPalette;

    // Ties a palette member to its expected values. colour points at the static member itself, so
    // reading it gives whatever the last load left there.
    struct Role
    {
        const char* name;
        juce::Colour* colour;
        std::array<juce::uint32, 3> light_medium_dark;
    };

    // Colours are written as 0xAARRGGBB, in the order Light, Medium, Dark, which is also the order
    // of the skin numbers 0, 1, 2. Grid, shadow and highlight are partly transparent: the Light
    // grid's alpha of 0x15 is 21 of 255, about 8 %. A role without a row here is not compared.
    const Role roles[] = {
        { "background", &SkinPalette::background, { 0xffeeebe4, 0xffc99653, 0xff141418 } },
        { "card", &SkinPalette::card, { 0xfff6f4ef, 0xff2d2218, 0xff1d1d23 } },
        { "cardTop", &SkinPalette::cardTop, { 0xffffffff, 0xff3a2d20, 0xff25252c } },
        { "border", &SkinPalette::border, { 0xffd6d1c6, 0xff4d3a27, 0xff2e2e37 } },
        { "inset", &SkinPalette::inset, { 0xfffbfaf7, 0xff1f1710, 0xff111115 } },
        { "track", &SkinPalette::track, { 0xffe4e0d7, 0xff15100b, 0xff0a0a0d } },
        { "accent", &SkinPalette::accent, { 0xffee7518, 0xfff4b52f, 0xffff8a2f } },
        { "original", &SkinPalette::original, { 0xff4b6fdb, 0xff92c4ea, 0xff86a0ff } },
        { "warning", &SkinPalette::warning, { 0xffe03838, 0xffff5b3d, 0xffff4a4a } },
        { "success", &SkinPalette::success, { 0xff1c9a5e, 0xff97d77c, 0xff58e0a0 } },
        { "text", &SkinPalette::text, { 0xff25222b, 0xfff5e7c9, 0xffe8e4dc } },
        { "textDim", &SkinPalette::textDim, { 0xff7c7782, 0xffb59e7b, 0xff8a8690 } },
        { "grid", &SkinPalette::grid, { 0x15000000, 0x18f5e7c9, 0x16ffffff } },
        { "playhead", &SkinPalette::playhead, { 0xff25222b, 0xfffff6e2, 0xffffffff } },
        { "textOnBackground", &SkinPalette::textOnBackground, { 0xff25222b, 0xff2a1a0b, 0xffe8e4dc } },
        { "textDimOnBackground", &SkinPalette::textDimOnBackground, { 0xff7c7782, 0xff5a3c1e, 0xff8a8690 } },
        { "accentOnBackground", &SkinPalette::accentOnBackground, { 0xffee7518, 0xff6e2f0c, 0xffff8a2f } },
        { "knobTop", &SkinPalette::knobTop, { 0xffffffff, 0xff4c3a27, 0xff36363e } },
        { "knobBottom", &SkinPalette::knobBottom, { 0xffe1ddd4, 0xff221911, 0xff19191e } },
        { "knobPointer", &SkinPalette::knobPointer, { 0xff25222b, 0xfff5e7c9, 0xffe8e4dc } },
        { "knobTrack", &SkinPalette::knobTrack, { 0xffdcd7cd, 0xff17110b, 0xff111115 } },
        { "shadow", &SkinPalette::shadow, { 0x29000000, 0x73000000, 0x99000000 } },
        { "highlight", &SkinPalette::highlight, { 0xe6ffffff, 0x12ffffff, 0x0fffffff } },
    };

    const float shadowStrengths[] = { 0.07f, 0.35f, 0.35f };

    // skin serves directly as an index into both tables, so it must be 0, 1 or 2.
    void expectPaletteOf (int skin)
    {
        EXPECT_EQ (trevanta::currentSkin, skin);

        for (const auto& role : roles)
            EXPECT_EQ (role.colour->getARGB(), role.light_medium_dark[(size_t) skin])
                << "role " << role.name << " of skin " << skin;

        EXPECT_FLOAT_EQ (SkinPalette::insetShadowStrength, shadowStrengths[skin]);
        // textOnAccent is a function rather than a stored colour, so it has no row in the table
        // and is checked by itself.
        EXPECT_EQ (SkinPalette::textOnAccent().getARGB(), skin == 1 ? 0xff24180cu : 0xff000000u);
    }

    // Every order of switching leaves exactly the last skin's column: nothing of a former skin survives.
    TEST (SkinPalette, EachSkinAfterSwitchingInAnyOrder)
    {
        // Has to start in ascending order: next_permutation returns false once it is back at the
        // sorted order, so the loop goes through all 6 orders, 18 loads in total.
        std::array<int, 3> order { 0, 1, 2 };

        do
        {
            for (const auto skin : order)
            {
                trevanta::loadSkinPalette (skin);
                expectPaletteOf (skin);
            }
        } while (std::next_permutation (order.begin(), order.end()));

        // Also loads a skin that is already loaded, which the permutations do not do within one
        // order.
        for (const auto skin : { 2, 2, 0, 0, 1, 1, 2 })
        {
            trevanta::loadSkinPalette (skin);
            expectPaletteOf (skin);
        }
    }

    TEST (SkinPalette, DarkKeepsItsWarningAndWhitePlayhead)
    {
        trevanta::loadSkinPalette (static_cast<int> (trevanta::Skin::Dark));
        EXPECT_EQ (SkinPalette::warning, juce::Colour (0xffff4a4a));
        EXPECT_EQ (SkinPalette::playhead, juce::Colours::white);
    }

    TEST (SkinPalette, DisplayNamesAreTranslated)
    {
        // setUiLanguage returns the language it replaces. The checks below are EXPECTs, which
        // carry on after a failure, so the last line still restores it.
        const auto previous = trevanta::setUiLanguage (trevanta::UiLanguage::English);

        EXPECT_EQ (trevanta::getSkinDisplayName (0), "Light");
        EXPECT_EQ (trevanta::getSkinDisplayName (1), "Medium (wood)");
        EXPECT_EQ (trevanta::getSkinDisplayName (2), "Dark");
        // Numbers outside 0 to 2 get the name of the Dark skin.
        EXPECT_EQ (trevanta::getSkinDisplayName (5), "Dark");
        EXPECT_EQ (trevanta::getSkinDisplayName (-1), "Dark");

        trevanta::setUiLanguage (trevanta::UiLanguage::Spanish);

        // Naming std::pair in the first entry fixes the element type for the bare braces after it.
        for (const auto& [skin, english] : { std::pair { 0, "Light" }, { 1, "Medium (wood)" }, { 2, "Dark" }, { 5, "Dark" } })
        {
            EXPECT_EQ (trevanta::getSkinDisplayName (skin), trevanta::translate (english));
            // Without this check a translate that handed back the English text would pass as well.
            EXPECT_NE (trevanta::getSkinDisplayName (skin), juce::String (english)) << "no Spanish for " << english;
        }

        trevanta::setUiLanguage (previous);
    }
}
