/*
 * Shows message boxes and restyles JUCE-drawn dialogs so that every font is picked from the text
 * it has to show. Both alert functions go through showAlertWindow, which puts a self-deleting
 * modal window on the heap and returns before the user answers. Each such window has its own
 * DialogLookAndFeel, loaded with its texts before JUCE asks for fonts. Existing dialogs instead
 * borrow a caller's DialogLookAndFeel through useDialogLookIn, which also walks the component tree
 * and hangs a font-adjusting listener on each text box found.
 */
#include "ui/SystemTypefaceDialogs.h"

#include "engine/texts/Translation.h"
#include "ui/widgets/Skin.h"

namespace trevanta
{
    namespace
    {
        // An alert that owns its look and feel, and lets go of it before it dies.
        class SystemTypefaceAlertWindow final : public juce::AlertWindow
        {
        public:
            SystemTypefaceAlertWindow (juce::MessageBoxIconType icon, const juce::String& title,
                                       const juce::String& message, juce::Component* associatedComponent)
                : juce::AlertWindow (title, message, icon, associatedComponent)
            {
                // The texts go in before the look is set: setLookAndFeel makes the window lay
                // itself out again, and that already asks for the title and message fonts.
                dialogLookAndFeel.setAlertTexts (title, message);
                setLookAndFeel (&dialogLookAndFeel);
            }

            ~SystemTypefaceAlertWindow() override
            {
                // Members are destroyed before the AlertWindow base, so without this the base
                // destructor would run while still pointing at a dead look.
                setLookAndFeel (nullptr);
            }

        private:
            DialogLookAndFeel dialogLookAndFeel;
        };

        void showAlertWindow (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                              juce::Component* associatedComponent, bool withCancel, std::function<void (bool)> onAnswer)
        {
            auto* window = new SystemTypefaceAlertWindow (icon, title, message, associatedComponent);
            // The numbers given to the buttons come back as the modal result: 1 for OK, 0 for
            // Cancel.
            window->addButton (TRANS ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));

            if (withCancel)
                window->addButton (trevanta::translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

            // The last argument makes JUCE delete the window when it is dismissed, which is why
            // the plain new above has no matching delete. The answer is moved into the callback
            // because this function has long returned when it runs.
            window->enterModalState (true, juce::ModalCallbackFunction::create ([answer = std::move (onAnswer)] (int result)
            {
                // The one-button alert passes an empty function, and calling that would throw. Any
                // result other than 1 counts as a refusal.
                if (answer != nullptr)
                    answer (result == 1);
            }), true);
        }
    }

    DialogLookAndFeel::DialogLookAndFeel()
    {
        applyDialogColours();
    }

    void DialogLookAndFeel::applyDialogColours()
    {
        // The skin's colours come first, so that the settings below win where both set the same
        // colour.
        applySkinColours();

        setColour (juce::DirectoryContentsDisplayComponent::textColourId, SkinPalette::text);
        // The cast selects the withAlpha overload that takes 0 to 255 instead of a 0 to 1
        // fraction; 0xd9 is 217 of 255, about 85% opaque.
        setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, SkinPalette::accent.withAlpha ((juce::uint8) 0xd9));
        setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, SkinPalette::textOnAccent());
        setColour (juce::TextEditor::backgroundColourId, SkinPalette::inset);
        setColour (juce::TextEditor::textColourId, SkinPalette::text);
        setColour (juce::TextEditor::outlineColourId, SkinPalette::border);
        setColour (juce::TextEditor::focusedOutlineColourId, SkinPalette::accent);
        setColour (juce::TextEditor::highlightColourId, SkinPalette::accent.withAlpha ((juce::uint8) 0x60));
        setColour (juce::CaretComponent::caretColourId, SkinPalette::text);
        setColour (juce::ComboBox::arrowColourId, SkinPalette::textDim);
        setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, SkinPalette::inset);
        setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, SkinPalette::text);
        setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, SkinPalette::textDim);
        setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, SkinPalette::inset);
        setColour (juce::FileBrowserComponent::filenameBoxTextColourId, SkinPalette::text);
        setColour (juce::Label::textColourId, SkinPalette::text);
        setColour (juce::DrawableButton::textColourId, SkinPalette::text);
    }

    void DialogLookAndFeel::setAlertTexts (const juce::String& title, const juce::String& message)
    {
        alertTitle = title;
        alertMessage = message;
    }

    juce::Font DialogLookAndFeel::getAlertWindowTitleFont()
    {
        return makeFontFor (alertTitle, 17.0f);
    }

    juce::Font DialogLookAndFeel::getAlertWindowMessageFont()
    {
        return makeFontFor (alertMessage, 14.0f);
    }

    juce::Font DialogLookAndFeel::getAlertWindowFont()
    {
        // No text is at hand to test here, so this font does not depend on what is shown.
        return makeFont (13.0f);
    }

    namespace
    {
        /** Keeps a text box in the font of its text while it is typed into. It belongs to the
            box and goes when the box goes. */
        class FontFollowsText final : private juce::TextEditor::Listener,
                                      private juce::ComponentListener
        {
        public:
            static void attachTo (juce::TextEditor& box)
            {
                // The marker property makes repeated calls harmless: a dialog passed to
                // useDialogLookIn twice still gets one listener per box.
                if (! box.getProperties().contains (marker))
                    new FontFollowsText (box);
            }

        private:
            explicit FontFollowsText (juce::TextEditor& box) : editor (box)
            {
                editor.getProperties().set (marker, true);
                apply();
                editor.addListener (this);
                editor.addComponentListener (this);
            }

            void textEditorTextChanged (juce::TextEditor&) override { apply(); }

            // Called from the box's Component destructor, when its text-box part (and its
            // list of listeners) is gone already: only the Component may be touched.
            void componentBeingDeleted (juce::Component& component) override
            {
                component.removeComponentListener (this);
                // Must stay the last statement, as no member may be used after it.
                delete this;
            }

            // The whole text decides, at the box's present height: one Cyrillic letter typed into
            // a Latin name can switch the entire box, and deleting it can switch it back.
            void apply()
            {
                const auto current = editor.getFont();
                const auto font = makeFontFor (editor.getText(), current.getHeight());

                // Most keystrokes leave the typeface as it is; returning here spares restyling all
                // the text each time.
                if (font.getTypefaceName() == current.getTypefaceName() && font.isBold() == current.isBold())
                    return;

                // setFont covers text added from now on, applyFontToAllText what is already in the
                // box.
                editor.setFont (font);
                editor.applyFontToAllText (font);
            }

            static constexpr const char* marker = "trevantaFontFollowsText";
            juce::TextEditor& editor;
        };
    }

    // The dialog does not take ownership of the look, so the caller must keep it alive for as long
    // as the dialog uses it. Text boxes added after this call are not visited.
    void useDialogLookIn (juce::Component& dialog, DialogLookAndFeel& lookAndFeel)
    {
        // Refreshed on each use, since a look kept from an earlier dialog may hold the colours of
        // a previous skin.
        lookAndFeel.applyDialogColours();
        dialog.setLookAndFeel (&lookAndFeel);

        // A std::function, because the lambda has to call itself by name; capturing it by
        // reference is fine as it runs only within this call.
        std::function<void (juce::Component&)> visit = [&visit] (juce::Component& c)
        {
            if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
                FontFollowsText::attachTo (*editor);

            for (auto* child : c.getChildren())
                visit (*child);
        };

        visit (dialog);
    }

    void DialogLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                                const juce::String& filename, juce::Image* icon,
                                                const juce::String& fileSizeDescription,
                                                const juce::String& fileTimeDescription, bool isDirectory,
                                                bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& dcc)
    {
        // The display interface is not itself a Component, though the list implementing it is; a
        // reference cast throws std::bad_cast if that does not hold.
        auto& component = dynamic_cast<juce::Component&> (dcc);

        if (isItemSelected)
            g.fillAll (component.findColour (juce::DirectoryContentsDisplayComponent::highlightColourId));

        // The left 32 pixels are the icon column: the image gets 28 of them, from 2 to 30, and the
        // name starts at 32.
        const int x = 32;
        g.setColour (juce::Colours::black);

        if (icon != nullptr && icon->isValid())
            g.drawImageWithin (*icon, 2, 2, x - 4, height - 4,
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
        else if (auto* folderOrDocument = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
            folderOrDocument->drawWithin (g, juce::Rectangle<float> (2.0f, 2.0f, x - 4.0f, (float) height - 4.0f),
                                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

        g.setColour (isItemSelected ? component.findColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId)
                                    : component.findColour (juce::DirectoryContentsDisplayComponent::textColourId));
        // Chosen per row, so one list can mix typefaces; a row 20 high gives a font height of 14.
        g.setFont (makeFontFor (filename, (float) height * 0.7f));

        // At width 600 a file's name runs from 32 to 420, its size ends at 472 and its date fills
        // 480 to 592. Folders, and rows of 450 or less, give the name all the space.
        if (width > 450 && ! isDirectory)
        {
            const auto sizeX = juce::roundToInt ((float) width * 0.7f);
            const auto dateX = juce::roundToInt ((float) width * 0.8f);

            g.drawFittedText (filename, x, 0, sizeX - x, height, juce::Justification::centredLeft, 1);
            g.setFont (makeFont ((float) height * 0.5f));
            g.setColour (SkinPalette::textDim);

            if (! isDirectory)
            {
                g.drawFittedText (fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
                g.drawFittedText (fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
            }
        }
        else
        {
            g.drawFittedText (filename, x, 0, width - x, height, juce::Justification::centredLeft, 1);
        }
    }

    void showSystemTypefaceAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                  juce::Component* associatedComponent)
    {
        showAlertWindow (icon, title, message, associatedComponent, false, {});
    }

    // Returns before the user has answered, so whatever onAnswer captures must stay valid until
    // the box is dismissed.
    void showSystemTypefaceOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                     juce::Component* associatedComponent, std::function<void (bool)> onAnswer)
    {
        showAlertWindow (icon, title, message, associatedComponent, true, std::move (onAnswer));
    }
}
