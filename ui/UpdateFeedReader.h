#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace trevanta::updates
{
    /** The four texts the feed gives for one product, as the body holds them (no filter). */
    struct FeedMembers
    {
        juce::String version, page, mac, windows;
    };

    /** Reads the members "version", "page", "mac" and "windows" of the object named key at
        the top of a feed body. True only when all of this holds:
        - the bytes are strict UTF-8 (no overlong forms, surrogates or cut sequences);
        - they are one strict JSON object and nothing else but white space around it:
          double-quoted strings with the JSON escapes only (a hexadecimal escape of a
          surrogate only in a proper pair, and never one of U+0000), numbers by the JSON
          grammar, true, false, null;
        - arrays and objects are nested at most maxNesting deep (the top object is 1);
        - the top object holds key exactly once and its value is an object, in which none of
          the four names appears twice.
        Of the four, a member whose value is not a string stays empty, and so does a missing
        one. Everything else in the body is skipped. The reading is one pass without
        recursion: its stack stays the same whatever the body holds, and its time grows with
        the body's length alone. Numbers are
        checked against the grammar only, never converted. */
    bool readFeedMembers (const char* bytes, size_t size, const juce::String& key, int maxNesting,
                          FeedMembers& out);
}
