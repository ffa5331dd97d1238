// libFuzzer target: arbitrary bytes as a stored window state. Through the UTF-8 check as the
// settings file's values are, and also as a juce::String holding the bytes unchecked (which the
// parsing must survive too), then the placement on a display. A state read back from its own
// text must be the same state.

#include "app/WindowPlacement.h"
#include "engine/texts/StrictUtf8.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "window state fuzz: %s\n", what);
            std::abort();
        }
    }

    void parseAndPlace (const juce::String& text)
    {
        const auto state = trevanta::parseWindowState (text);

        if (state)
        {
            check (state->x >= -100000 && state->x <= 100000 && state->y >= -100000 && state->y <= 100000, "position");
            check (state->width >= 100 && state->width <= 20000 && state->height >= 100 && state->height <= 20000, "size");
            check (state->scale >= 0.5f && state->scale <= 1.0f, "scale");

            const auto again = trevanta::parseWindowState (trevanta::formatWindowState (*state));
            check (again.has_value() && again->x == state->x && again->y == state->y && again->width == state->width
                       && again->height == state->height && again->fullScreen == state->fullScreen,
                   "a formatted state reads back");
        }

        const auto placement = trevanta::computeWindowPlacement (text, { { 0, 0, 1920, 1080 }, { 1920, 0, 1280, 720 } }, 0, {});
        check (placement.bounds.getWidth() >= 1 && placement.bounds.getHeight() >= 1, "placement");
        check (placement.fullScreen == (state && state->fullScreen), "full screen");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);

    if (const auto text = trevanta::stringFromStrictUtf8 (bytes, size))
        parseAndPlace (*text);

    // The same bytes unchecked, cut at a zero byte as a C string would be.
    const std::string raw (bytes, size);
    const auto cut = raw.substr (0, raw.find ('\0'));
    const auto unchecked = juce::String (juce::CharPointer_UTF8 (cut.data()), juce::CharPointer_UTF8 (cut.data() + cut.size()));
    const auto state = trevanta::parseWindowState (unchecked);
    check (! state || trevanta::isStrictUtf8 (cut.data(), cut.size()), "a state from bytes that are not UTF-8");

    return 0;
}
