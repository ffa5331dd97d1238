#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trevanta
{
    /** JUCE's standard widgets in the current skin: its colours, the display font, raised
        buttons and knobs with an arc. The skin must be loaded before this is built; after every
        skin change applySkinColours must run again. */
    class TrevantaLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        TrevantaLookAndFeel();

        /** Copies the current SkinPalette into JUCE's colour ids. */
        void applySkinColours();

        // juce::Button::LookAndFeelMethods
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

        // juce::AlertWindow::LookAndFeelMethods
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;

        // juce::PopupMenu::LookAndFeelMethods
        juce::Font getPopupMenuFont() override;

        // juce::ComboBox::LookAndFeelMethods
        juce::Font getComboBoxFont (juce::ComboBox&) override;

        // juce::Label::LookAndFeelMethods
        juce::Font getLabelFont (juce::Label&) override;

        // juce::Slider::LookAndFeelMethods
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };
}
