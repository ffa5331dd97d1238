/*
 * Lays out, paints and operates the update banner. setRelease stores the release and makes the
 * banner visible; the buttons then act on that stored copy, either passing an address to the
 * openAddress hook or hiding the banner and reporting the skip. Button visibility drives the
 * layout, and the layout in turn determines the room left for the sentence.
 */
#include "ui/widgets/UpdateNotice.h"

#include "engine/platform/Launcher.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Skin.h"

namespace trevanta
{
    namespace
    {
        constexpr int downloadWidth = 96;
        constexpr int whatsNewWidth = 104;
        constexpr int buttonGap = 4;
    }

    UpdateNotice::UpdateNotice()
        : openAddress ([] (const juce::String& address) { return openWebAddress (address); })
    {
        // The bytes are the UTF-8 form of the multiplication sign and must be marked as such,
        // because JUCE expects plain char literals to be ASCII.
        skipButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));

        for (auto* button : { &downloadButton, &whatsNewButton, &skipButton })
        {
            // Clicking a button leaves the keyboard focus where it was.
            button->setWantsKeyboardFocus (false);
            addAndMakeVisible (*button);
        }

        downloadButton.onClick = [this] { downloadClicked(); };
        whatsNewButton.onClick = [this] { openReleasePage(); };
        skipButton.onClick = [this] { skipClicked(); };

        refreshTexts();
    }

    UpdateNotice::~UpdateNotice() = default;

    void UpdateNotice::setRelease (const updates::Release& newRelease)
    {
        release = newRelease;
        releaseSet = true;
        whatsNewButton.setVisible (release.page.isNotEmpty());
        setVisible (true);
        // Called explicitly because showing the banner does not lay it out again when its size is
        // unchanged. The button's visibility has to be set first, as the layout reads it.
        resized();
        repaint();
    }

    // These colours are set on the button itself and override the look and feel, so a skin change
    // has to call this as well.
    void UpdateNotice::refreshTexts()
    {
        downloadButton.setButtonText (translate ("DOWNLOAD"));
        downloadButton.setTooltip (translate ("Free update: install it over your current version."));
        downloadButton.setColour (juce::TextButton::buttonColourId, SkinPalette::accent);
        downloadButton.setColour (juce::TextButton::textColourOffId, SkinPalette::textOnAccent());

        whatsNewButton.setButtonText (translate ("WHAT'S NEW"));
        skipButton.setTooltip (translate ("Skip this version"));

        repaint();
    }

    // Hands out space from the right, so in a narrow banner WHAT'S NEW shrinks first and × last.
    // At 400 x 30, × starts at x 372, DOWNLOAD at 272 and WHAT'S NEW at 164.
    void UpdateNotice::resized()
    {
        auto area = getLocalBounds().withTrimmedLeft (4).withTrimmedRight (4).withTrimmedTop (3).withTrimmedBottom (3);
        area.setSize (juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 6));

        skipButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), area.getHeight())));

        area.removeFromRight (juce::jmin (buttonGap, area.getWidth()));
        downloadButton.setBounds (area.removeFromRight (juce::jmin (downloadWidth, area.getWidth())));

        if (whatsNewButton.isVisible())
        {
            area.removeFromRight (juce::jmin (buttonGap, area.getWidth()));
            whatsNewButton.setBounds (area.removeFromRight (juce::jmin (whatsNewWidth, area.getWidth())));
        }
    }

    juce::Rectangle<int> UpdateNotice::getTextArea() const
    {
        const auto leftX = whatsNewButton.isVisible() ? whatsNewButton.getX() : downloadButton.getX();
        // Normally the text starts at 12 and ends 8 px before the leftmost button. When that
        // button is too close, the start moves left with it, so the width falls to 0 and not
        // below: x 15 gives a start of 7.
        const auto x0 = juce::jmin (12, leftX - 8);
        return { x0, 2, (leftX - 8) - x0, juce::jmax (getHeight() - 4, 0) };
    }

    void UpdateNotice::paint (juce::Graphics& g)
    {
        const auto w = (float) juce::jmax (getWidth() - 1, 0);
        const auto h = (float) juce::jmax (getHeight() - 1, 0);
        const juce::Rectangle<float> body (0.5f, 0.5f, w, h);

        g.setColour (SkinPalette::card.withAlpha ((juce::uint8) 0xf5));
        g.fillRoundedRectangle (body, 6.0f);
        g.setColour (SkinPalette::accent);
        g.drawRoundedRectangle (body, 6.0f, 1.2f);

        g.setColour (SkinPalette::text);
        g.setFont (makeFont (11.0f));
        g.drawFittedText (translateWithArg ("Trevanta %1 is available. Free update.", release.version),
                          getTextArea(), juce::Justification::centredLeft, 2, 0.85f);
    }

    void UpdateNotice::downloadClicked()
    {
        // Calling an empty std::function throws, so a cleared hook makes the click do nothing. The
        // hook's result is ignored and the banner stays open.
        if (openAddress)
            openAddress (updates::releaseDownloadUrl (release));
    }

    void UpdateNotice::openReleasePage()
    {
        if (openAddress)
            openAddress (updates::releasePageUrl (release));
    }

    void UpdateNotice::skipClicked()
    {
        setVisible (false);

        // The callback receives a reference to the member, so calling setRelease from inside it
        // also changes the release it was given.
        if (releaseSet && onSkip)
            onSkip (release);
    }
}
