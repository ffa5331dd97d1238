// The texts and tooltips the main screen sets on its controls, in both languages.
#include "MainScreenTestSupport.h"

#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

using namespace trevanta;
using namespace trevanta::mainscreen;

namespace
{
    // Switches the interface language, applies the texts to a real main component and compares
    // each control with an expected value. The language is global to the process, so this guard
    // sets it for one scope and puts the earlier one back when the scope ends, even if the test
    // leaves early. Within a scope applyTexts() has to follow the switch, because the checks read
    // what the controls hold, not what the language says.
    struct ScopedLanguage
    {
        // setUiLanguage() hands back the language it replaces, so this one initialiser both
        // switches and remembers.
        explicit ScopedLanguage (UiLanguage language) : previous (setUiLanguage (language)) {}
        ~ScopedLanguage() { setUiLanguage (previous); }
        UiLanguage previous;
    };
}

TEST (MainScreenTexts, ButtonsAndTooltipsInBothLanguages)
{
    Screen mc;

    struct Case
    {
        const char* name;
        juce::Button* button;
        const char* english;
        const char* spanish;
        const char* tooltipContains;   // in both languages; "" = any tooltip, null = none at all
    };

    // The rows point at members of mc, so the table must not outlive it. Texts outside ASCII are
    // written as UTF-8 bytes and have to go through fromUTF8 before they are compared.
    const Case table[] = {
        { "RIDE tab",         &mc->rideTab,                "RIDE",             "FADER",                   "" },
        { "ORIGINAL",         &mc->originalButton,         "ORIGINAL",         "ORIGINAL",                "A)" },
        { "LEVELED",          &mc->leveledButton,          "LEVELED",          "NIVELADO",                "B)" },
        { "EXPORT",           &mc->exportButton,           "EXPORT",           "EXPORTAR",                "(Ctrl+E)" },
        { "OPEN SET",         &mc->openButton,             "OPEN SET",         "ABRIR SET",               "(Ctrl+O)" },
        { "SETTINGS",         &mc->settingsButton,         "SETTINGS",         "AJUSTES",                 nullptr },
        { "SHOW IN EXPLORER", &mc->showInExplorerButton,   "SHOW IN EXPLORER", "MOSTRAR EN EL EXPLORADOR", nullptr },
        { "CANCEL",           &mc->busyOverlay.cancelButton, "CANCEL",         "CANCELAR",                nullptr },
        { "SMOOTH",           &mc->rideStyleButtons[0],    "SMOOTH",           "SUAVE",                   "2 \xc2\xbd" },
    };

    for (auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        // Ends with each pass, so the Spanish pass starts from the restored language, not from
        // English left behind.
        ScopedLanguage scoped (language);
        mc->applyTexts();

        for (const auto& c : table)
        {
            const auto expected = juce::String::fromUTF8 (language == UiLanguage::Spanish ? c.spanish : c.english);
            EXPECT_EQ (c.button->getButtonText(), expected) << c.name;

            const auto tooltip = c.button->getTooltip();
            if (c.tooltipContains == nullptr)
                EXPECT_TRUE (tooltip.isEmpty()) << c.name;
            else
                EXPECT_TRUE (tooltip.isNotEmpty() && tooltip.contains (juce::String::fromUTF8 (c.tooltipContains)))
                    << c.name << ": " << tooltip;

            // The command key here is Ctrl, in either language.
            EXPECT_FALSE (tooltip.contains ("Cmd")) << c.name;
        }

        // The play button keeps its own drawing and gets only a tooltip.
        EXPECT_EQ (mc->playButton.getTooltip(), trevanta::translate ("Play / pause (space bar)"));
        // The expected text is looked up in the current language, so the same line serves both
        // passes. It would also hold if a translation were missing.
        EXPECT_EQ (mc->outputMeter.getTooltip(), trevanta::translate ("The output as you hear it. Click to reset the peak."));
        EXPECT_TRUE (mc->limitKnob.slider.getTooltip().isNotEmpty());
    }

    // Spanish tooltips really are Spanish.
    {
        ScopedLanguage scoped (UiLanguage::Spanish);
        mc->applyTexts();
        // The fragments in the table are the same in both languages and could not tell them apart;
        // this opening can.
        EXPECT_TRUE (mc->openButton.getTooltip().startsWith ("Abre un set grabado"));
    }
    // The guard restored the language but not the controls, which still show Spanish until the
    // texts are applied again.
    mc->applyTexts();
}
