#pragma once

#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/TrevantaLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trevanta
{
    /** The look of the program's alerts and of JUCE's own file browser: the window's colours,
        buttons and display font, and for each text that the display font cannot draw (a file
        name in Cyrillic, say) the system typeface. An alert tells it its title and message,
        whose fonts JUCE asks for without the text. */
    class DialogLookAndFeel : public TrevantaLookAndFeel
    {
    public:
        DialogLookAndFeel();

        /** The skin's colours, with those of the file browser's list, text boxes and path box,
            which the window's own look leaves at JUCE's dark defaults. */
        void applyDialogColours();

        /** The alert's title and message, for the choice of their fonts. */
        void setAlertTexts (const juce::String& title, const juce::String& message);

        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;

        void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file,
                                 const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                                 const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                                 int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

    private:
        juce::String alertTitle, alertMessage;
    };

    /** Gives a JUCE-drawn dialog (such as JUCE's own file browser) the look and feel in the
        current skin's colours, and its text boxes, whose font no look and feel decides, the
        font of their text as it changes. */
    void useDialogLookIn (juce::Component& dialog, DialogLookAndFeel& lookAndFeel);

    /** An asynchronous message box with one "OK" button, drawn with DialogLookAndFeel and
        centred on the associated component (when given). The box is the modal component once
        this returns. */
    void showSystemTypefaceAlert (juce::MessageBoxIconType icon, const juce::String& title,
                                  const juce::String& message, juce::Component* associatedComponent);

    /** The same with "OK" and "Cancel"; onAnswer gets true for OK. Escape is Cancel. */
    void showSystemTypefaceOkCancel (juce::MessageBoxIconType icon, const juce::String& title,
                                     const juce::String& message, juce::Component* associatedComponent,
                                     std::function<void (bool ok)> onAnswer);
}
