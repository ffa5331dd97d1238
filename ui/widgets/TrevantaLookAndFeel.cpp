/*
 * Styles JUCE's standard widgets from the current skin. Colours reach them in two ways:
 * applySkinColours copies palette roles into JUCE's colour ids, while the drawing methods also
 * read SkinPalette directly for shadows, borders, highlights and knob parts. After a skin change
 * the direct reads follow at the next paint, but the copied ids stay old until they are copied
 * again. Buttons and knobs are painted back to front, shadow before body and body before its
 * highlight, because each layer partly covers the one below.
 */
#include "TrevantaLookAndFeel.h"

#include "DisplayFont.h"
#include "Skin.h"

namespace trevanta
{
    TrevantaLookAndFeel::TrevantaLookAndFeel()
    {
        setDefaultSansSerifTypeface (getDisplayTypeface()); // clears JUCE's typeface cache only on a change
        applySkinColours();
    }

    void TrevantaLookAndFeel::applySkinColours()
    {
        setColour (juce::ResizableWindow::backgroundColourId, SkinPalette::background);
        setColour (juce::PopupMenu::backgroundColourId, SkinPalette::card);
        setColour (juce::PopupMenu::textColourId, SkinPalette::text);
        setColour (juce::PopupMenu::headerTextColourId, SkinPalette::textDim);
        // Alpha 0xd9 is 217 of 255, about 85 % opaque, so a little of the menu shows through the
        // highlight.
        setColour (juce::PopupMenu::highlightedBackgroundColourId, SkinPalette::accent.withAlpha ((juce::uint8) 0xd9));
        setColour (juce::PopupMenu::highlightedTextColourId, SkinPalette::textOnAccent());
        setColour (juce::TextButton::buttonColourId, SkinPalette::card);
        setColour (juce::TextButton::buttonOnColourId, SkinPalette::accent);
        setColour (juce::TextButton::textColourOffId, SkinPalette::text);
        setColour (juce::TextButton::textColourOnId, SkinPalette::textOnAccent());
        setColour (juce::Slider::rotarySliderFillColourId, SkinPalette::accent);
        setColour (juce::AlertWindow::backgroundColourId, SkinPalette::card);
        setColour (juce::AlertWindow::textColourId, SkinPalette::text);
        setColour (juce::AlertWindow::outlineColourId, SkinPalette::border);
        setColour (juce::ComboBox::backgroundColourId, SkinPalette::inset);
        setColour (juce::ComboBox::textColourId, SkinPalette::text);
        setColour (juce::ComboBox::outlineColourId, SkinPalette::border);
        setColour (juce::ListBox::backgroundColourId, SkinPalette::inset);
        setColour (juce::Label::textColourId, SkinPalette::text);
        setColour (juce::ToggleButton::textColourId, SkinPalette::text);
        setColour (juce::ToggleButton::tickColourId, SkinPalette::accent);
        setColour (juce::ScrollBar::thumbColourId, SkinPalette::border);
        setColour (juce::TooltipWindow::backgroundColourId, SkinPalette::card);
        setColour (juce::TooltipWindow::textColourId, SkinPalette::text);
        setColour (juce::TooltipWindow::outlineColourId, SkinPalette::border);
    }

    void TrevantaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                    const juce::Colour& backgroundColour,
                                                    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        // One pixel less than the button, with the body offset by half a pixel, centres the 1 px
        // outline on whole pixels and keeps it inside the bounds. A 100 x 30 button gives a body
        // from 0.5 to 99.5 across and, as 29 x 0.3 = 8.7 is capped, a corner radius of 6.
        const auto w = (float) juce::jmax (button.getWidth() - 1, 0);
        const auto h = (float) juce::jmax (button.getHeight() - 1, 0);
        const auto r = juce::jmin (h * 0.3f, 6.0f);
        const juce::Rectangle<float> body (0.5f, 0.5f, w, h);
        const auto isOn = button.getToggleState();

        // Looked up on the button, so a colour set on that one button takes precedence over the
        // skin's.
        auto colour = isOn ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

        // The order sets the priority: disabled hides both mouse states, and pressed wins over
        // hovered.
        if (! button.isEnabled())
            colour = colour.withMultipliedAlpha (0.5f);
        else if (shouldDrawButtonAsDown)
            colour = colour.brighter (0.15f);
        else if (shouldDrawButtonAsHighlighted)
            colour = colour.brighter (0.07f);

        juce::Path bodyPath;
        bodyPath.addRoundedRectangle (body, r);

        // Toggled and pressed buttons cast no shadow, which makes them look pushed in.
        if (! isOn && ! shouldDrawButtonAsDown)
            juce::DropShadow (SkinPalette::shadow.withMultipliedAlpha (0.7f), 5, { 0, 2 }).drawForPath (g, bodyPath);

        g.setGradientFill (juce::ColourGradient (colour.brighter (0.06f), 0.0f, 0.5f,
                                                 colour.darker (0.08f), 0.0f, h + 0.5f, false));
        g.fillPath (bodyPath);

        // The highlight spans only the straight part of the top edge, between the rounded corners:
        // 6.5 to 93.5 for the 100 px button. When the corners meet there is no straight part and
        // it is left out.
        if (w + 0.5f - r > r + 0.5f)
        {
            g.setColour (SkinPalette::highlight);
            g.fillRect (juce::Rectangle<float> (r + 0.5f, 1.0f, (w + 0.5f - r) - (r + 0.5f), 1.0f));
        }

        // colour already carries the pressed, hovered or disabled change, so the outline of a
        // toggled button follows its state.
        if (isOn)
            g.setColour (colour.brighter (0.3f));
        else
            g.setColour (shouldDrawButtonAsHighlighted ? SkinPalette::border.brighter (0.25f) : SkinPalette::border);

        g.drawRoundedRectangle (body, r, 1.0f);
    }

    juce::Font TrevantaLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
    {
        // Grows with the button up to a cap reached at about 31 px of height; a 24 px button gets
        // 10.08.
        return makeFont (juce::jmin ((float) buttonHeight * 0.42f, 13.0f));
    }

    juce::Font TrevantaLookAndFeel::getAlertWindowTitleFont()
    {
        return makeFont (17.0f);
    }

    juce::Font TrevantaLookAndFeel::getAlertWindowMessageFont()
    {
        return makeFont (14.0f);
    }

    juce::Font TrevantaLookAndFeel::getPopupMenuFont()
    {
        return makeFont (14.0f);
    }

    juce::Font TrevantaLookAndFeel::getComboBoxFont (juce::ComboBox& box)
    {
        // A box or label can show a file or device name that the display font cannot draw.
        return makeFontFor (box.getText(), 13.0f);
    }

    juce::Font TrevantaLookAndFeel::getLabelFont (juce::Label& label)
    {
        // The label keeps its own text height; the text is passed along so that the font can suit
        // its characters.
        return makeFontFor (label.getText(), label.getFont().getHeight());
    }

    // Draws the knob from outside in: full track arc, value arc, shaded body, pointer. sliderPos
    // is a proportion from 0 to 1 that is mapped linearly between the two end angles, and the
    // value arc and the pointer use the same resulting angle, so they agree.
    void TrevantaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float startAngle, float endAngle,
                                                juce::Slider& slider)
    {
        const auto w = (float) juce::jmax (width - 8, 0);
        const auto h = (float) juce::jmax (height - 8, 0);
        const auto cx = (float) x + 4.0f + w / 2.0f;
        const auto cy = (float) y + 4.0f + h / 2.0f;
        // The extra 3 px leave room for half of the 4 px arc stroke. A 64 x 64 area gives w = 56
        // and radius 25, so the stroke reaches 27 of the 28 available.
        const auto radius = juce::jmin (w, h) / 2.0f - 3.0f;
        const auto angle = startAngle + sliderPos * (endAngle - startAngle);
        const auto enabled = slider.isEnabled();

        // Too small for even the arcs: nothing sensible to draw.
        if (radius <= 0.0f)
            return;

        const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId)
                              .withMultipliedAlpha (enabled ? 1.0f : 0.35f);
        const juce::PathStrokeType arcStroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Path track;
        track.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
        g.setColour (SkinPalette::knobTrack);
        g.strokePath (track, arcStroke);

        auto from = startAngle;

        // A slider marked bipolar whose range spans zero fills from zero instead of from the
        // start. With -12 to 12, zero lies at proportion 0.5, so a slider position of 0.25 fills
        // from 0.25 to 0.5.
        if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0 && (bool) slider.getProperties()["bipolar"])
            from = startAngle + (float) slider.valueToProportionOfLength (0.0) * (endAngle - startAngle);

        juce::Path valueArc;
        // Left of zero the value angle is the smaller one; sorting the two keeps the arc running
        // from the lower to the higher angle.
        valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::jmin (angle, from), juce::jmax (angle, from), true);
        g.setColour (fill);
        g.strokePath (valueArc, arcStroke);

        // The arc's inner edge lies at radius - 2, so the body leaves a 5 px gap. At a radius of 7
        // or less only the arcs are drawn.
        const auto bodyRadius = radius - 7.0f;

        if (bodyRadius <= 0.0f)
            return;

        const juce::Rectangle<float> bodyBounds (cx - bodyRadius, cy - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f);
        juce::Path body;
        body.addEllipse (bodyBounds);

        juce::DropShadow (SkinPalette::shadow, 8, { 0, 3 }).drawForPath (g, body);
        g.setGradientFill (juce::ColourGradient (SkinPalette::knobTop, cx, cy - bodyRadius,
                                                 SkinPalette::knobBottom, cx, cy + bodyRadius, false));
        g.fillPath (body);

        // Half a pixel in on each side, so the 1 px rim lies within the body; the floor of 0
        // covers bodies under 1 px wide.
        const auto rimSize = juce::jmax (bodyRadius * 2.0f - 1.0f, 0.0f);
        g.setColour (SkinPalette::highlight);
        g.drawEllipse (bodyBounds.getX() + 0.5f, bodyBounds.getY() + 0.5f, rimSize, rimSize, 1.0f);

        juce::Path pointer;
        // Built upright around the origin, where angle 0 points up as it does for the arcs. It
        // must be rotated before it is moved to the centre, or it would swing around the
        // component's origin. For a body radius of 18 it runs from 15 to 6 px above the centre.
        pointer.addRoundedRectangle (-1.5f, -bodyRadius + 3.0f, 3.0f, bodyRadius / 2.0f, 1.5f);
        pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
        g.setColour (enabled ? SkinPalette::knobPointer : SkinPalette::textDim);
        g.fillPath (pointer);
    }
}
