#pragma once

#include "ui/widgets/TrevantaLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trevanta
{
    /** The system's own sans-serif typeface. The embedded display font lacks the glyphs of
        many scripts (Cyrillic, CJK), so text that can hold a file name is drawn in this. */
    juce::Typeface::Ptr getSystemTypeface();

    /** The system typeface at a height in pixels. */
    juce::Font makeSystemFont (float height, bool bold = false);

    /** The window's colours and buttons, with the texts of alerts and of JUCE's file browser
        in the system typeface. */
    class DialogLookAndFeel : public TrevantaLookAndFeel
    {
    public:
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        juce::Font getLabelFont (juce::Label&) override;

        void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file,
                                 const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                                 const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                                 int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    };

    /** Gives a JUCE-drawn dialog (such as JUCE's own file browser) the look and feel, and the
        system typeface to its text boxes, whose font no look and feel decides. */
    void useSystemTypefaceIn (juce::Component& dialog, DialogLookAndFeel& lookAndFeel);

    /** An asynchronous message box with one "OK" button, drawn with DialogLookAndFeel and
        centred on the associated component (when given). */
    void showSystemTypefaceAlert (juce::MessageBoxIconType icon, const juce::String& title,
                                  const juce::String& message, juce::Component* associatedComponent);

    /** The same with "OK" and "Cancel"; onAnswer gets true for OK. Escape is Cancel. */
    void showSystemTypefaceOkCancel (juce::MessageBoxIconType icon, const juce::String& title,
                                     const juce::String& message, juce::Component* associatedComponent,
                                     std::function<void (bool ok)> onAnswer);
}
