#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/UpdateCheck.h"

#include <functional>

namespace trevanta
{
    /** The slim banner that announces a newer release: its sentence, DOWNLOAD, WHAT'S NEW
        (only when the feed gave a release page) and × (hides the banner and skips the
        version). Hidden until setRelease. Message thread only. */
    class UpdateNotice : public juce::Component
    {
    public:
        UpdateNotice();
        ~UpdateNotice() override;

        /** Called after × hid the banner, with the announced release. */
        std::function<void (const updates::Release&)> onSkip;

        /** Opens an address in the browser; the launcher by default, a hook for tests. */
        std::function<bool (const juce::String&)> openAddress;

        /** Announces the release: shows the banner, WHAT'S NEW exactly when it has a page. */
        void setRelease (const updates::Release& newRelease);

        /** Button texts, tooltips and DOWNLOAD's colours in the current language and skin. */
        void refreshTexts();

        const updates::Release& getRelease() const noexcept   { return release; }
        juce::TextButton& getDownloadButton() noexcept        { return downloadButton; }
        juce::TextButton& getWhatsNewButton() noexcept        { return whatsNewButton; }
        juce::TextButton& getSkipButton() noexcept            { return skipButton; }

        /** The area the sentence is fitted into. */
        juce::Rectangle<int> getTextArea() const;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void downloadClicked();
        void openReleasePage();
        void skipClicked();

        updates::Release release;
        bool releaseSet = false;
        juce::TextButton downloadButton;
        juce::TextButton whatsNewButton;
        juce::TextButton skipButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
    };
}
