#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trevanta::testing
{
    /** Writes an image as a PNG file, making its folder first; returns whether it was written. */
    inline bool writePng (const juce::Image& image, const juce::File& file)
    {
        if (! file.getParentDirectory().createDirectory())
            return false;
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;
        juce::PNGImageFormat png;
        return png.writeImageToStream (image, out) && out.getStatus().wasOk();
    }
}
