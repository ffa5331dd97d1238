#pragma once

// The main screen's tests: a component at the start-up size built with the main component's
// fixtures (no sound card, no settings file, recorded dialogs, gated jobs), and pixel counts
// of what it paints.

#include "support/MainComponentFixtures.h"

#include <cstdlib>
#include <memory>

namespace trevanta::mainscreen
{
    using namespace trevanta::fixtures;

    /** A test component with its outside world and gates, destroyed in the right order. */
    struct Screen
    {
        explicit Screen (const juce::File& settingsFolder = {})
        {
            mc = makeComponent (makeOptions (world, gates, settingsFolder), gates);
            mc->setSize (1180, 780);
        }

        ~Screen()
        {
            destroy (mc, gates);
        }

        MainComponent* operator->() const   { return mc.get(); }
        MainComponent& operator*() const    { return *mc; }

        OutsideWorld world;
        JobGates gates;
        std::unique_ptr<MainComponent> mc;
    };

    /** Starts a real export of the open set to file through the save dialog and holds its job
        before it writes, so the component stays Exporting until the gate is released. */
    inline bool holdExport (Screen& screen, const juce::File& file)
    {
        screen.gates.hold (JobPoint::exportStarted);
        screen->startExport();
        if (screen.world.dialogs.empty() || ! screen.world.dialogs.back().save)
            return false;
        screen.world.answerDialog (file);
        return screen->state == MainComponent::Exporting && screen.gates.waitUntilHeld (JobPoint::exportStarted);
    }

    /** The whole component painted into an image of its size. */
    inline juce::Image paintComponent (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }

    /** How many pixels of the area lie within tolerance of the colour on every channel. */
    inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 16)
    {
        int count = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = data.getPixelColour (x, y);
                if (std::abs ((int) c.getRed() - (int) colour.getRed()) <= tolerance
                    && std::abs ((int) c.getGreen() - (int) colour.getGreen()) <= tolerance
                    && std::abs ((int) c.getBlue() - (int) colour.getBlue()) <= tolerance)
                    ++count;
            }

        return count;
    }
}
