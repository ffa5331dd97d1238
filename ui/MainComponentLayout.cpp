/*
 * Lays out and paints the main window and gives its widgets their colours and texts. Rectangle
 * functions derive each area from the component's size; resized() and the paint methods both use
 * them, and some paint code repeats sums made in resized(), so the two must change together.
 * paint() copies a cached backdrop image and draws the open file, times, notices and results over
 * it. applyColours() drops that image after a change of skin, and applyTexts() sets the widgets'
 * texts again after a change of language.
 */
#include "ui/MainComponent.h"

#include "engine/export/ExportFormat.h"
#include "engine/texts/Translation.h"
#include "ui/widgets/DisplayFont.h"
#include "ui/widgets/Panels.h"
#include "ui/widgets/Skin.h"
#include "ui/widgets/SkinLogo.h"
#include "ui/widgets/SkinTextures.h"
#include "ui/widgets/TextFormat.h"

namespace trevanta
{
    namespace
    {
        // The file line's separator before the export format: a right arrow with two blanks
        // each side (the others are dotSeparator).
        const juce::String arrowSeparator = juce::String::fromUTF8 ("  \xe2\x86\x92  ");

        // For a file of 1000 samples, start 0 with 1000 samples is the whole file, start 0 with
        // 900 is a cut at the end, and a start of 100 is a cut whatever the length.
        bool isPartOfFile (const Analysis& a)
        {
            return a.startSample > 0 || a.numSamples < a.fileLengthInSamples;
        }

        /** What follows the file name in the header: length, source format, the export
            format when it differs from the source's own, and the cut. */
        juce::String fileLineFor (const Analysis& a, int outputFormat)
        {
            auto line = formatTime (durationOf (a), false) + dotSeparator() + a.describe();

            // An MP3 source gets the arrow even with AsOriginal; other sources get it just for an
            // explicit choice of format.
            if (a.formatName.containsIgnoreCase ("MP3") || outputFormat != (int) ExportType::AsOriginal)
                line << arrowSeparator
                     << translateWithArg ("exported as %1",
                                          chooseExportFormat (a, (ExportType) outputFormat).label());

            // The rate is a divisor, so a rate of 0 leaves the cut out. At 44100 Hz, a start of
            // 441000 and a length of 2646000 samples read as a cut from 10 s to 70 s.
            if (isPartOfFile (a) && a.sampleRate > 0.0)
                line << dotSeparator()
                     << translateWithArgs ("cut %1 to %2",
                                           formatTime ((double) a.startSample / a.sampleRate, true),
                                           formatTime ((double) (a.startSample + a.numSamples) / a.sampleRate, true));

            return line;
        }

        // Leaves its colour and font set on g, so code that draws after it has to choose its own.
        // Text too wide for the area ends in an ellipsis.
        void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight,
                       juce::Colour colour, juce::Justification justification)
        {
            g.setColour (colour);
            g.setFont (makeFont (fontHeight));
            g.drawText (text, area, justification, true);
        }

        juce::String oneDecimal (float value)
        {
            return juce::String (value, 1);
        }
    }

    //==============================================================================
    // Layout rectangles: small functions of the size, computed wherever they are needed.

    juce::Rectangle<int> MainComponent::getContentArea() const
    {
        return getLocalBounds().reduced (16);
    }

    juce::Rectangle<int> MainComponent::getControlsStripArea() const
    {
        return getContentArea().removeFromBottom (150);
    }

    // Works upward from the bottom: the 150 px must equal the height in getControlsStripArea(), or
    // row and strip would overlap or drift apart.
    juce::Rectangle<int> MainComponent::getInfoRowArea() const
    {
        auto area = getContentArea();
        area.removeFromBottom (150);
        area.removeFromBottom (10);
        return area.removeFromBottom (56);
    }

    // From the bottom come the strip (150), a gap (10), the info row (56) and a gap (12), 228 px
    // together. The 56 px off the top and the 16 px margin make the header's 72. A window 720 px
    // high leaves 720 - 32 - 228 - 56 = 404 px.
    juce::Rectangle<int> MainComponent::getMainArea() const
    {
        auto area = getContentArea();
        area.removeFromBottom (150 + 10 + 56 + 12);
        return area.withTrimmedTop (56);
    }

    juce::Rectangle<int> MainComponent::getMeterArea() const
    {
        return getMainArea().removeFromRight (168);
    }

    juce::Rectangle<int> MainComponent::getTabRowArea() const
    {
        return getMainArea().withTrimmedRight (180).removeFromTop (30);
    }

    juce::Rectangle<int> MainComponent::getViewArea() const
    {
        return getMainArea().withTrimmedRight (180).withTrimmedTop (38);
    }

    juce::Rectangle<int> MainComponent::getResultPanelArea() const
    {
        return getControlsStripArea().removeFromRight (360);
    }

    // 372 is the result panel's 360 px and a gap of 12, so a wider panel needs a larger trim here.
    juce::Rectangle<int> MainComponent::getControlsCardArea() const
    {
        return getControlsStripArea().withTrimmedRight (372);
    }

    // The header height of 72 px is also written out in resized(), paintBackdrop() and
    // paintOpenFile(), and is part of the top trim in getMainArea(); a new height has to reach
    // each of them.
    juce::Rectangle<int> MainComponent::getHeaderBand() const
    {
        return getLocalBounds().removeFromTop (72).reduced (16, 0);
    }

    //==============================================================================
    void MainComponent::resized()
    {
        // Header buttons, from the right end of the button row.
        auto buttonRow = getLocalBounds().removeFromTop (72).reduced (16, 20);
        settingsButton.setBounds (buttonRow.removeFromRight (96));
        buttonRow.removeFromRight (8);
        openButton.setBounds (buttonRow.removeFromRight (100));

        rideView.setBounds (getViewArea());
        cutView.setBounds (getViewArea());
        outputMeter.setBounds (getMeterArea());

        // The tab strip, and the update banner in the rest of the tab row.
        auto tabRow = getTabRowArea();
        auto tabs = tabRow.removeFromLeft (440).withSizeKeepingCentre (440, 26);
        rideTab.setBounds (tabs.removeFromLeft (110));
        compareTab.setBounds (tabs.removeFromLeft (150));
        cutTab.setBounds (tabs.removeFromLeft (170));
        tabRow.removeFromLeft (10);
        updateNotice.setBounds (tabRow.withHeight (30));

        // Info row: transport on the left, the export on the right.
        auto info = getInfoRowArea().reduced (14, 6);
        // Counted from the window's edge, play spans x = 30 to 74, the readout 74 to 274 and the
        // two listen buttons 274 to 506. paintTimeReadout() and paintInfoLine() use fixed numbers
        // taken from these, so a change here has to be followed there.
        playButton.setBounds (info.removeFromLeft (44).withSizeKeepingCentre (44, 44));
        info.removeFromLeft (200); // the time readout is painted here
        auto listen = info.removeFromLeft (232).withSizeKeepingCentre (232, 32);
        originalButton.setBounds (listen.removeFromLeft (116));
        leveledButton.setBounds (listen);

        // Cut from the right, so the code runs against the order on screen. The three buttons and
        // their gaps take 150 + 8 + 128 + 10 + 150 = 446 px, which paintInfoLine() counts on.
        exportButton.setBounds (info.removeFromRight (150).withSizeKeepingCentre (150, 38));
        info.removeFromRight (8);
        formatButton.setBounds (info.removeFromRight (128).withSizeKeepingCentre (128, 30));
        info.removeFromRight (10);
        showInExplorerButton.setBounds (info.removeFromRight (150).withSizeKeepingCentre (150, 30));

        // Controls: seven columns; the knobs grow up to 94 px, then the gaps grow instead.
        auto controls = getControlsCardArea().reduced (14, 12);
        const int w = controls.getWidth();
        // 236 is the ride column (104), the fades column (96) and six gaps of 6 px; the five knobs
        // share the rest. With w = 600 a knob gets 364 / 5 = 72 px, and from w = 706 on it stays
        // at 94. The lower limit keeps a very narrow window from giving a negative width.
        const int knobWidth = juce::jlimit (0, 94, (w - 236) / 5);
        // 5 * 40 stands for the 200 px of the two fixed columns. With w = 768 the gap is (768 -
        // 670) / 6 = 16 px. It never falls below 4, so when space runs out the last columns are
        // cut short instead.
        const int gap = juce::jmax (4, (w - 5 * (knobWidth + 40)) / 6);

        // Holds controls by reference: each call eats a column and its gap, so the calls must stay
        // in left-to-right order.
        auto nextColumn = [&controls, gap] (int width)
        {
            auto column = controls.removeFromLeft (width);
            controls.removeFromLeft (gap);
            return column;
        };

        auto targetColumn = nextColumn (knobWidth);
        autoButton.setBounds (targetColumn.removeFromBottom (22).withSizeKeepingCentre (58, 22));
        targetKnob.setBounds (targetColumn);

        amountKnob.setBounds (nextColumn (knobWidth));
        rangeKnob.setBounds (nextColumn (knobWidth));

        auto rideColumn = nextColumn (104);
        rideColumn.removeFromTop (20); // section label
        // Each button gives up 2 px at top and bottom, so the first starts 20 + 2 = 22 px below
        // the column's top, as the fade-in knob does. paintSectionLabels() counts those 22 px
        // back.
        for (size_t i = 0; i < rideStyleButtons.size(); ++i)
        {
            if (i > 0)
                rideColumn.removeFromTop (3);
            rideStyleButtons[i].setBounds (rideColumn.removeFromTop (28).reduced (0, 2));
        }

        limitKnob.setBounds (nextColumn (knobWidth));
        ceilingKnob.setBounds (nextColumn (knobWidth));

        auto fadesColumn = nextColumn (96);
        fadesColumn.removeFromTop (22); // section label
        fadeInKnob.setBounds (fadesColumn.removeFromTop (44));
        fadesColumn.removeFromTop (8);
        fadeOutKnob.setBounds (fadesColumn.removeFromTop (44));

        busyOverlay.setBounds (getMainArea());
    }

    //==============================================================================
    namespace
    {
        /** The layers that change only with the size and the skin: the background, the logo,
            the title with its maker line, and the cards of the info row, the controls and the
            result panel. Painted into the backdrop image, never straight to the screen. */
        void paintBackdrop (juce::Graphics& g, const MainComponent& mc)
        {
            const int W = mc.getWidth();
            const int H = mc.getHeight();
            const bool dark = currentSkin == (int) Skin::Dark;

            // Background texture with a soft light-to-shade gradient over it.
            g.setTiledImageFill (getBackgroundTexture(), 0, 0, 1.0f);
            // Has to come first and cover the whole image, as drawBackdrop() creates it uncleared.
            g.fillAll();
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (dark ? 0.03f : 0.12f),
                                                     (float) W * 0.5f, 0.0f,
                                                     juce::Colours::black.withAlpha (currentSkin == (int) Skin::Light ? 0.06f : 0.22f),
                                                     (float) W * 0.5f, (float) H, false));
            g.fillAll();

            // Header: logo, and the title with its embossing and the maker line.
            auto header = mc.getLocalBounds().removeFromTop (72).reduced (16, 14);
            // Without a valid logo the title moves 44 px to the left. paintOpenFile() makes the
            // same test, so the file name's area still starts after the title.
            const auto logo = getLogoForSkin();
            if (logo.isValid())
            {
                const auto box = header.removeFromLeft (44);
                if (! g.isClipEmpty())
                    g.drawImageWithin (logo, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                       juce::RectanglePlacement::centred);
            }
            header.removeFromLeft (14);

            auto titleColumn = header.removeFromLeft (220);
            const auto titleArea = titleColumn.removeFromTop (30);
            const juce::String title ("TREVANTA!");
            g.setFont (makeFont (28.0f));
            // Embossing in three passes: a light copy 1 px lower, a dark copy 1 px higher, then
            // the real colour, which has to come last or the copies would cover it.
            g.setColour (juce::Colours::white.withAlpha (dark ? 0.08f : 0.45f));
            g.drawText (title, titleArea.translated (0, 1), juce::Justification::bottomLeft, true);
            g.setColour (juce::Colours::black.withAlpha (dark ? 0.7f : 0.25f));
            g.drawText (title, titleArea.translated (0, -1), juce::Justification::bottomLeft, true);
            g.setColour (SkinPalette::textOnBackground);
            g.drawText (title, titleArea, juce::Justification::bottomLeft, true);
            drawText (g, "by ORVIK", titleColumn, 11.0f, SkinPalette::accentOnBackground, juce::Justification::centredLeft);

            // The cards; what they hold is painted over them at every paint.
            drawCard (g, mc.getInfoRowArea().toFloat(), 8.0f);
            drawCard (g, mc.getControlsCardArea().toFloat(), 8.0f);
            drawCard (g, mc.getResultPanelArea().toFloat(), 8.0f);
        }
    }

    // The order is the stacking order: each step paints over the ones before it. Child components
    // are painted by JUCE afterwards, on top of all this.
    void MainComponent::paint (juce::Graphics& g)
    {
        // 1, 2 and the cards: from the backdrop, drawn again only after a change of size, skin
        // or pixel scale.
        if (! drawBackdrop (g))
            return;

        // 2. The open file, right of the title.
        paintOpenFile (g);

        // 3. Drop zone, while nothing is open and nothing is being measured.
        if (analysis == nullptr && state != Measuring)
            paintDropZone (g);

        // 4. Info row with the time readout.
        paintTimeReadout (g);

        // 5. A notice about the open set, or else the saved line. Neither touches the disk:
        //    the timer keeps lastExportExists.
        paintInfoLine (g);

        // 6. The controls card's two section labels.
        paintSectionLabels (g);

        // 7. Result panel, its card in the backdrop.
        paintResultPanel (g, getResultPanelArea());

        // 8. While the first measurement runs, the empty well under the busy card.
        if ((state == Measuring || state == Exporting) && analysis == nullptr)
            drawPanel (g, getMainArea().toFloat(), 10.0f);
    }

    // Renders the cached image again when it no longer fits, then copies it to g. Returns false
    // for a window without a pixel to paint, where no image can be made.
    bool MainComponent::drawBackdrop (juce::Graphics& g)
    {
        const int W = getWidth();
        const int H = getHeight();

        // The image is kept in physical pixels, so text and edges stay sharp on a scaled display:
        // 1200 x 800 at 1.5 gives 1800 x 1200.
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int imageWidth = juce::roundToInt ((float) W * scale);
        const int imageHeight = juce::roundToInt ((float) H * scale);

        if (imageWidth <= 0 || imageHeight <= 0)
            return false;

        // The scale is compared too, since two close scales can round to the same pixel size.
        if (! backdrop.isValid() || backdrop.getWidth() != imageWidth || backdrop.getHeight() != imageHeight
            || backdropSkin != currentSkin || backdropScale != scale)
        {
            backdrop = juce::Image (juce::Image::RGB, imageWidth, imageHeight, false);
            juce::Graphics bg (backdrop);
            bg.addTransform (juce::AffineTransform::scale (scale));
            paintBackdrop (bg, *this);
            backdropSkin = currentSkin;
            backdropScale = scale;
        }

        // g already scales by this factor, so drawing at 1 / scale cancels it and one image pixel
        // lands on one physical pixel. At a scale of 1 a plain copy does.
        if (scale == 1.0f)
            g.drawImageAt (backdrop, 0, 0);
        else
            g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));

        return true;
    }

    void MainComponent::paintOpenFile (juce::Graphics& g)
    {
        auto header = getLocalBounds().removeFromTop (72).reduced (16, 14);
        if (getLogoForSkin().isValid())
            header.removeFromLeft (44);
        // Steps over the logo, gap and title exactly as paintBackdrop() does, so the widths here
        // must match the ones there.
        header.removeFromLeft (14 + 220);

        if (analysis != nullptr)
        {
            auto fileArea = header.withTrimmedRight (220);
            drawText (g, analysis->file.getFileName(), fileArea.removeFromTop (24), 16.0f,
                      SkinPalette::textOnBackground, juce::Justification::bottomRight);
            drawText (g, fileLineFor (*analysis, outputFormat), fileArea, 11.0f,
                      SkinPalette::textDimOnBackground, juce::Justification::centredRight);
        }
    }

    void MainComponent::paintDropZone (juce::Graphics& g)
    {
        const auto zone = getMainArea().toFloat();
        const float x = zone.getX(), y = zone.getY(), w = zone.getWidth(), h = zone.getHeight();

        drawPanel (g, zone, 10.0f);
        if (dragHover)
        {
            g.setColour (SkinPalette::accent.withAlpha (0.08f));
            g.fillRoundedRectangle (zone, 10.0f);
        }

        juce::Path outline;
        // Moved in by 1 px so that the 1.5 px stroke, half of it on each side of the path, stays
        // inside the zone. The jmax calls catch a zone narrower than 2 px.
        outline.addRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 10.0f);
        juce::Path dashed;
        const float dashes[] = { 8.0f, 6.0f };
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (dragHover ? SkinPalette::accent : SkinPalette::textDim.withAlpha (0.45f));
        g.fillPath (dashed);

        // The icon: an uneven set of bars, an arrow, an even set.
        const float left = x + (w - 220.0f) / 2.0f;
        // Raised by 86 px to clear the text: the icon's bottom lies 51 px above the middle of the
        // zone, and the text block starts 40 px above it, which leaves 11 px between them.
        const float top = y + (h - 70.0f) / 2.0f - 86.0f;
        const float bottom = top + 70.0f;
        const float heights[] = { 0.55f, 0.95f, 0.40f, 0.80f, 0.60f };
        g.setColour (SkinPalette::original);
        for (int i = 0; i < 5; ++i)
            g.fillRect (left + 16.0f * (float) i, bottom - 64.0f * heights[i], 10.0f, 64.0f * heights[i]);
        g.setColour (SkinPalette::accent);
        for (int i = 0; i < 5; ++i)
            g.fillRect (left + 146.0f + 16.0f * (float) i, bottom - 48.0f, 10.0f, 48.0f);
        g.setColour (SkinPalette::textDim);
        g.drawArrow ({ left + 92.0f, bottom - 28.0f, left + 128.0f, bottom - 28.0f }, 3.0f, 12.0f, 10.0f);

        auto block = juce::Rectangle<int> (juce::roundToInt (x + 20.0f),
                                           juce::roundToInt (y + (h - 140.0f) / 2.0f + 30.0f),
                                           juce::jmax (0, juce::roundToInt (w - 40.0f)), 140);
        const auto centred = juce::Justification::centred;
        drawText (g, translate ("DROP A DJ SET HERE"), block.removeFromTop (34), 26.0f, SkinPalette::text, centred);
        drawText (g, translate ("WAV, AIFF, FLAC or MP3  \xc2\xb7  or click to choose a file"), block.removeFromTop (22),
                  13.0f, SkinPalette::textDim, centred);
        block.removeFromTop (14);
        const auto prose = SkinPalette::text.withAlpha ((juce::uint8) 0xbf);
        drawText (g, translate ("Trevanta rides the volume through your recording, so every track plays at the same level. Breakdowns stay breakdowns."),
                  block.removeFromTop (20), 14.0f, prose, centred);
        drawText (g, translate ("You get a new file in exactly the same format as the original: sample rate, bit depth, everything."),
                  block.removeFromTop (20), 14.0f, prose, centred);
        if (statusText.isNotEmpty())
            drawText (g, statusText, block.removeFromTop (26), 14.0f, SkinPalette::warning, centred);
    }

    void MainComponent::paintTimeReadout (juce::Graphics& g)
    {
        // No inset at the sides, as the x values below count from the window's edge: 88 is 14 px
        // after the play button, and 88 + 92 = 180 is where the total starts.
        const auto row = getInfoRowArea().reduced (0, 6);

        // The cut view plays and shows the whole recording, also while a cut is open: the
        // position then counts in the recording, and so does the total beside it.
        const auto* shown = cutViewActive && wholeSet != nullptr ? wholeSet.get() : analysis.get();
        const double duration = analysis != nullptr && shown != nullptr ? durationOf (*shown) : 0.0;
        const double position = analysis != nullptr && player != nullptr ? getTransportSeconds() : 0.0;
        // The total decides the form of both times, so the position does not change its form when
        // playback passes one hour.
        const bool hours = duration >= 3600.0;

        drawText (g, formatTime (position, hours), { 88, row.getY(), 92, row.getHeight() }, 20.0f,
                  analysis != nullptr ? SkinPalette::text : SkinPalette::textDim, juce::Justification::centredLeft);

        // The total ends 4 px short of ORIGINAL so that a long time never runs under it.
        const int totalWidth = juce::jlimit (0, 98, originalButton.getX() - 4 - 180);
        drawText (g, "/ " + formatTime (duration, hours), { 180, row.getY(), totalWidth, row.getHeight() }, 13.0f,
                  SkinPalette::textDim, juce::Justification::centredLeft);
    }

    void MainComponent::paintInfoLine (juce::Graphics& g)
    {
        const auto inner = getInfoRowArea().reduced (14, 6);

        // A notice wins over the saved line, as both use the same stretch of the row. It may run
        // on to the format button while the show button is hidden.
        if (noticeText.isNotEmpty() && analysis != nullptr)
        {
            const int right = showInExplorerButton.isVisible() ? showInExplorerButton.getX() : formatButton.getX();
            const juce::Rectangle<int> area (leveledButton.getRight() + 16, inner.getY(),
                                             juce::jmax (0, right - 12 - (leveledButton.getRight() + 16)), inner.getHeight());
            g.setColour (SkinPalette::warning);
            g.setFont (makeFont (12.0f));
            g.drawFittedText (noticeText, area, juce::Justification::centredRight, 2, 0.9f);
        }
        else if (lastExportFile != juce::File() && lastExportExists && lastExportChecked == lastExportFile && state == Ready)
        {
            // 510 is the 476 px of transport and listen buttons plus 34 px of air, and 458 the 446
            // px of export buttons plus 12. The test above compares lastExportChecked with the
            // file, so an answer about an earlier export does not count for this one.
            const juce::Rectangle<int> area (inner.getX() + 510, inner.getY(),
                                             juce::jmax (0, inner.getWidth() - 510 - 458), inner.getHeight());
            g.setColour (SkinPalette::success);
            g.setFont (makeFont (12.0f));
            g.drawFittedText (translateWithArg ("\xe2\x9c\x93 Saved %1", lastExportFile.getFileName()), area,
                              juce::Justification::centredRight, 2);
        }
    }

    void MainComponent::paintSectionLabels (juce::Graphics& g)
    {
        // Placed from the widgets themselves: the first one in each of the two columns starts 22
        // px below the column's top, so y - 22 puts the label at that top.
        const auto smooth = rideStyleButtons[0].getBounds();
        drawText (g, translate ("RIDE"), { smooth.getX(), smooth.getY() - 22, smooth.getWidth(), 16 }, 11.0f,
                  SkinPalette::textDim, juce::Justification::centred);
        const auto fadeIn = fadeInKnob.getBounds();
        drawText (g, translate ("FADES"), { fadeIn.getX(), fadeIn.getY() - 22, fadeIn.getWidth(), 16 }, 11.0f,
                  SkinPalette::textDim, juce::Justification::centredLeft);
    }

    //==============================================================================
    void MainComponent::paintResultPanel (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // Leaves 126 px of height. Heading, three rows, the bottom line and the gaps use 18 + 6 +
        // 66 + 6 + 18 = 114, so another row of 22 would not fit.
        auto inner = area.reduced (16, 12);

        auto headerRow = inner.removeFromTop (18);
        const auto left = juce::Justification::centredLeft;
        // The widths 112 and 104 are repeated in paintResultRow(); changed in one place alone, the
        // figures would no longer stand under their headings.
        drawText (g, translate ("RESULT"), headerRow.removeFromLeft (112), 11.0f, SkinPalette::textDim, left);
        drawText (g, translate ("BEFORE"), headerRow.removeFromLeft (104), 11.0f, SkinPalette::original, left);
        drawText (g, translate ("AFTER"), headerRow.removeFromLeft (104), 11.0f, SkinPalette::accent, left);
        inner.removeFromTop (6);

        if (plan == nullptr)
        {
            drawText (g, translate (state == Measuring ? "Measuring..." : "Open a set to see what Trevanta does."),
                      inner.removeFromTop (24), 13.0f, SkinPalette::textDim, left);
            return;
        }

        const auto& result = *plan;
        paintResultRow (g, inner, translate ("TRACKS DIFFER"), oneDecimal (result.spreadBefore) + " dB",
                       oneDecimal (result.spreadAfter) + " dB", SkinPalette::text);
        paintResultRow (g, inner, translate ("LOUDNESS"), formatNumber (result.integratedBefore, 1) + " LUFS",
                       formatNumber (result.integratedAfter, 1) + " LUFS", SkinPalette::text);
        paintResultRow (g, inner, translate ("TRUE PEAK"), formatSigned (result.truePeakBefore, 1) + " dBTP",
                       formatSigned (result.truePeakAfter, 1) + " dBTP", SkinPalette::text);

        inner.removeFromTop (6);
        auto bottomRow = inner.removeFromTop (18);
        // maxCutDb is negated for display: it holds a cut as a positive amount, so 4.1 is passed
        // on as -4.1.
        drawText (g, translateWithArgs ("RIDE %1 / %2 dB", formatSigned (result.maxBoostDb, 1), formatSigned (-result.maxCutDb, 1)),
                  bottomRow.removeFromLeft (132), 11.0f, SkinPalette::textDim, left);

        const float limiting = result.maxLimiterReductionDb;
        juce::String limiterLine;
        // Under 0.05 dB one decimal would read 0.0, so the line says idle. The 3 dB limit is
        // tested again for the colour below, and the two tests must agree; exactly 3.0 still
        // counts as normal.
        if (limiting < 0.05f)
            limiterLine = translate ("LIMITER idle");
        else if (limiting > 3.0f)
            limiterLine = translateWithArg ("LIMITER up to %1 dB  \xc2\xb7  lower the target", oneDecimal (limiting));
        else
            limiterLine = translateWithArg ("LIMITER up to %1 dB", oneDecimal (limiting));

        // The warning is the one line here that must be read whole: squeezed a little rather
        // than cut short when the language makes it long.
        g.setColour (limiting > 3.0f ? SkinPalette::warning : SkinPalette::textDim);
        g.setFont (makeFont (11.0f));
        g.drawFittedText (limiterLine, bottomRow, left, 1, 0.8f);
    }

    // Cuts its 22 px off inner, which is the caller's own rectangle, so the next call lands one
    // row lower and the order of the calls is the order on screen.
    void MainComponent::paintResultRow (juce::Graphics& g, juce::Rectangle<int>& inner, const juce::String& label,
                                        const juce::String& before, const juce::String& after, juce::Colour afterColour)
    {
        auto row = inner.removeFromTop (22);
        const auto left = juce::Justification::centredLeft;
        drawText (g, label, row.removeFromLeft (112), 11.0f, SkinPalette::textDim, left);
        drawText (g, before, row.removeFromLeft (104), 14.0f, SkinPalette::text, left);
        drawText (g, after, row.removeFromLeft (110), 14.0f, afterColour, left);
    }

    //==============================================================================
    void MainComponent::applyColours()
    {
        // Uses the SkinPalette colours as they are now, so a new palette has to be loaded before
        // this call. The buttons keep copies and do not follow the palette by themselves.
        lookAndFeel.applySkinColours();

        exportButton.setColour (juce::TextButton::buttonColourId, SkinPalette::accent);
        exportButton.setColour (juce::TextButton::textColourOffId, SkinPalette::textOnAccent());
        originalButton.setColour (juce::TextButton::buttonOnColourId, SkinPalette::original);
        for (auto* tab : { &rideTab, &compareTab, &cutTab })
            tab->setColour (juce::TextButton::buttonColourId, SkinPalette::inset);

        cutView.refreshTexts();
        // An empty image is not valid, so the next drawBackdrop() renders again even if the skin
        // number is unchanged.
        backdrop = {};

        for (auto* child : getChildren())
            child->repaint();
        repaint();
    }

    // text and tooltip are the keys handed to translate(), not finished texts. A null text leaves
    // the button's own in place, as for the play button; a null tooltip clears it.
    void MainComponent::setButtonText (juce::Button& button, const char* text, const char* tooltip)
    {
        if (text != nullptr)
            button.setButtonText (translate (text));
        button.setTooltip (tooltip != nullptr ? translate (tooltip) : juce::String());
    }

    // Keeps the function, not its result, so that applyTexts() can ask again in another language.
    // It must not be empty, as it is called at once, and what it captures has to stay valid while
    // it is stored.
    void MainComponent::showBusyCard (std::function<BusyTexts()> makeTexts)
    {
        makeBusyTexts = std::move (makeTexts);
        // Called through the member, as makeTexts has just been moved from.
        const auto texts = makeBusyTexts();
        busyOverlay.show (texts.title, texts.subtitle);
    }

    // Renews the translated copies that widgets hold. Labels translated inside the paint methods
    // need just the repaint at the end.
    void MainComponent::applyTexts()
    {
        updateFormatButton();

        if (makeBusyTexts != nullptr)
        {
            const auto texts = makeBusyTexts();
            // Sets the fields without show(), so new words do not open the card again.
            busyOverlay.title = texts.title;
            busyOverlay.subtitle = texts.subtitle;
            busyOverlay.repaint();
        }

        setButtonText (rideTab, "RIDE", "The waveform with the loudness and the fader ride");
        setButtonText (compareTab, "BEFORE / AFTER", "The waveform before and after, one above the other");
        setButtonText (cutTab, "CUT LEFT / RIGHT", "Choose the part of the recording to keep: cut off the start and the end");
        cutView.refreshTexts();
        setButtonText (autoButton, "AUTO", "Use the set's own typical track level as the target.");
        setButtonText (rideStyleButtons[0], "SMOOTH",
                       "Slow, gentle fader moves. Quiet stretches up to about 2 \xc2\xbd minutes inside a track count as breakdowns and are left alone.");
        setButtonText (rideStyleButtons[1], "NORMAL",
                       "The usual choice. Quiet stretches up to about 2 minutes count as breakdowns and are left alone.");
        setButtonText (rideStyleButtons[2], "TIGHT",
                       "Faster fader moves that follow shorter changes. Only quiet stretches under about 1 \xc2\xbc minutes count as breakdowns.");
        setButtonText (playButton, nullptr, "Play / pause (space bar)");
        setButtonText (originalButton, "ORIGINAL", "Hear the original recording (key A)");
        setButtonText (leveledButton, "LEVELED", "Hear the leveled set (key B)");
        setButtonText (exportButton, "EXPORT", exportButtonTooltip());
        setButtonText (openButton, "OPEN SET", openButtonTooltip());
        setButtonText (settingsButton, "SETTINGS", nullptr);
        setButtonText (busyOverlay.cancelButton, "CANCEL", nullptr);
        setButtonText (showInExplorerButton, "SHOW IN EXPLORER", nullptr);

        targetKnob.slider.setTooltip (translate ("The level every track is brought to: the short-term loudness of its full parts. AUTO uses the set's own typical track level, so the set as a whole stays as loud as it was."));
        amountKnob.slider.setTooltip (translate ("How much of the correction is applied. 100 % brings every track to the target, 50 % halves the differences."));
        rangeKnob.slider.setTooltip (translate ("The most Trevanta will boost or cut anywhere in the set."));
        ceilingKnob.slider.setTooltip (translate ("The highest true peak in the new file. Nothing goes over it."));
        fadeInKnob.slider.setTooltip (translate ("Fade in from where the music starts. OFF: the set starts as it was recorded."));
        fadeOutKnob.slider.setTooltip (translate ("Fade out to where the music ends (the silence after it stays silent). OFF: the set ends as it was recorded."));
        limitKnob.slider.setTooltip (translate ("The most the safety limiter may ever take off a peak. Trevanta never lifts a quiet part further than its peaks allow, so the limiter stays under this. OFF: no limiting at all, the ride stops at the ceiling."));
        outputMeter.setTooltip (translate ("The output as you hear it. Click to reset the peak."));
        updateNotice.refreshTexts();

        for (auto* child : getChildren())
            child->repaint();
        repaint();
    }
}
