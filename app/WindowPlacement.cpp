/*
 * Turns a stored window text and the list of display areas into a position, size and scale for the
 * window, and writes such a text. computeWindowPlacement leads: it parses the text, picks the
 * display that the stored frame overlaps most, derives the scale from that display and fits the
 * bounds into it. Two kinds of pixels meet here: display areas and frame insets come in unscaled,
 * while stored and resulting bounds are logical, which is unscaled divided by the scale. The
 * functions keep no state between calls, so the result depends on the arguments alone.
 */
#include "app/WindowPlacement.h"

#include "engine/texts/StrictUtf8.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>

namespace trevanta
{
    namespace
    {
        constexpr int defaultWidth = 1180;
        constexpr int defaultHeight = 780;
        constexpr int minimumWidth = 1000;
        constexpr int minimumHeight = 600;

        // A plain comparison takes any char, including negative ones, which std::isdigit must not
        // be given.
        bool isDigit (char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        /** Tokens 1 to 4: an optional "-", then 1 to 6 decimal digits. */
        std::optional<int> parseWindowStateInt (std::string_view token)
        {
            const bool negative = ! token.empty() && token.front() == '-';
            const auto digits = negative ? token.substr (1) : token;

            // Six digits at most keep the value within 999999, so the sum below can't overflow. A
            // lone "-" fails here as it has no digits.
            if (digits.empty() || digits.size() > 6)
                return std::nullopt;

            int value = 0;

            for (auto c : digits)
            {
                if (! isDigit (c))
                    return std::nullopt;

                value = value * 10 + (c - '0');
            }

            return negative ? -value : value;
        }

        /** Token 5: 1 to 8 characters from "0123456789.", at most one ".", and a digit
            other than 0 among them. */
        bool isScaleToken (std::string_view token)
        {
            if (token.empty() || token.size() > 8)
                return false;

            // ".5" and "1." pass, while "." and "0.000" fail for want of a digit other than 0.
            // Signs and exponents are refused, so "1e0" fails too.
            int points = 0;
            bool nonZero = false;

            for (auto c : token)
            {
                if (c == '.')
                    ++points;
                else if (! isDigit (c))
                    return false;
                else if (c != '0')
                    nonZero = true;
            }

            return points <= 1 && nonZero;
        }

        // The frame does not shrink with the scale, so in logical pixels it grows: 32 at scale
        // 0.75 is 42.67 and becomes 43. Rounding up reserves enough room, and the 0.0001 stops a
        // float error just above a whole number from adding a pixel.
        FrameInsets logicalInsets (FrameInsets insets, float scale)
        {
            if (scalesAreEqual (scale, 1.0f))
                return insets;

            const auto factor = 1.0f / scale;
            const auto grow = [factor] (int inset) { return (int) std::ceil ((float) inset * factor - 0.0001f); };
            return { grow (insets.top), grow (insets.left), grow (insets.bottom), grow (insets.right) };
        }

        // Logical to unscaled: a width of 1000 at scale 0.8 covers 800 pixels of the display.
        juce::Rectangle<int> unscaledBounds (const WindowState& state)
        {
            return { juce::roundToInt ((float) state.x * state.scale), juce::roundToInt ((float) state.y * state.scale),
                     juce::roundToInt ((float) state.width * state.scale), juce::roundToInt ((float) state.height * state.scale) };
        }
    }

    juce::String formatWindowState (const WindowState& state)
    {
        // Three decimals hold the 0.01 steps of uiScaleForDisplay and stay within the 8 characters
        // that parseWindowState accepts for the scale.
        return juce::String (state.x) + " " + juce::String (state.y) + " " + juce::String (state.width) + " "
             + juce::String (state.height) + " " + juce::String (state.scale, 3) + (state.fullScreen ? " max" : "");
    }

    std::optional<WindowState> parseWindowState (const juce::String& text)
    {
        // Worked on as bytes: the text may come from a damaged settings file, and JUCE's own
        // string functions read past the end of bytes that are not UTF-8. Every byte of a
        // usable text is ASCII, so anything that is not strict UTF-8 is no state at all.
        const char* raw = text.toRawUTF8();
        std::string_view bytes (raw, std::strlen (raw));

        if (! isStrictUtf8 (bytes.data(), bytes.size()))
            return std::nullopt;

        // At most 100 characters (a byte outside ASCII fails below anyway).
        size_t characters = 0;

        // Counts characters and not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped.
        for (auto c : bytes)
            if (((unsigned char) c & 0xC0) != 0x80)
                ++characters;

        if (characters > 100)
            return std::nullopt;

        bytes = trimAsciiSpace (bytes);

        // Split at blanks, empty tokens dropped.
        std::string_view tokens[6];
        size_t count = 0;

        // Each round takes the text up to the next blank, so two blanks in a row give an empty
        // token that is dropped. Other white space between numbers does not split; it stays in the
        // token and fails the digit check later.
        while (! bytes.empty())
        {
            const auto blank = bytes.find (' ');
            const auto token = bytes.substr (0, blank);

            if (! token.empty())
            {
                // A seventh token ends the parse before it could be written past the array.
                if (count == 6)
                    return std::nullopt;

                tokens[count++] = token;
            }

            if (blank == std::string_view::npos)
                break;

            bytes.remove_prefix (blank + 1);
        }

        if (count != 5 && count != 6)
            return std::nullopt;
        // The comparison is exact, so "Max" or any other sixth word makes the whole text unusable.
        if (count == 6 && tokens[5] != "max")
            return std::nullopt;

        int numbers[4] {};
        for (size_t i = 0; i < 4; ++i)
        {
            const auto value = parseWindowStateInt (tokens[i]);
            if (! value)
                return std::nullopt;
            numbers[i] = *value;
        }

        if (! isScaleToken (tokens[4]))
            return std::nullopt;

        WindowState state;
        state.x = numbers[0];
        state.y = numbers[1];
        state.width = numbers[2];
        state.height = numbers[3];
        state.scale = juce::String (tokens[4].data(), tokens[4].size()).getFloatValue();   // checked ASCII
        state.fullScreen = count == 6;

        // Narrower than what the tokens allow: 999999 is a readable number but no valid position,
        // and "1.25" is a readable scale but above 1. The scale limits match what
        // uiScaleForDisplay can return.
        const auto within = [] (auto value, auto low, auto high) { return value >= low && value <= high; };
        if (! within (state.x, -100000, 100000) || ! within (state.y, -100000, 100000)
            || ! within (state.width, 100, 20000) || ! within (state.height, 100, 20000)
            || ! within (state.scale, 0.5f, 1.0f))
            return std::nullopt;

        return state;
    }

    bool scalesAreEqual (float a, float b)
    {
        // The relative test alone would be too strict close to zero, which the FLT_MIN test
        // covers. Steps of 0.01 remain clearly different.
        const auto difference = std::abs (a - b);
        return difference <= FLT_MIN || difference <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
    }

    juce::Rectangle<int> scaleAreaInward (juce::Rectangle<int> area, float factor)
    {
        // The edges are rounded, not the width, so the result doesn't reach outside the true area.
        // With a factor of 1.3333, a left edge of 10 (13.33) becomes 14 and a right edge of 1366
        // (1821.3) becomes 1821.
        const auto left = (int) std::ceil ((float) area.getX() * factor);
        const auto top = (int) std::ceil ((float) area.getY() * factor);
        const auto right = (int) std::floor ((float) area.getRight() * factor);
        const auto bottom = (int) std::floor ((float) area.getBottom() * factor);
        return { left, top, std::max (0, right - left), std::max (0, bottom - top) };
    }

    int pickDisplayForBounds (const WindowState& state, const std::vector<juce::Rectangle<int>>& areas,
                              FrameInsets insets)
    {
        // The areas are unscaled, so the stored logical bounds are converted before the frame is
        // added around them.
        const auto p = unscaledBounds (state);
        const auto frameLeft = (juce::int64) p.getX() - insets.left;
        const auto frameTop = (juce::int64) p.getY() - insets.top;
        const auto frameRight = (juce::int64) p.getRight() + insets.right;
        const auto frameBottom = (juce::int64) p.getBottom() + insets.bottom;

        int best = -1;
        juce::int64 bestOverlap = 0;

        for (size_t i = 0; i < areas.size(); ++i)
        {
            const auto& a = areas[i];
            auto w = std::min (frameRight, (juce::int64) a.getRight()) - std::max (frameLeft, (juce::int64) a.getX());
            auto h = std::min (frameBottom, (juce::int64) a.getBottom()) - std::max (frameTop, (juce::int64) a.getY());
            // Without this, a display apart from the frame in both directions would have two
            // negative sides, whose product is a positive overlap.
            if (w < 0 || h < 0)
                w = h = 0;

            // Strictly greater, so a tie keeps the earlier display, and an overlap of zero leaves
            // best at -1.
            if (w * h > bestOverlap)
            {
                bestOverlap = w * h;
                best = (int) i;
            }
        }

        return best;
    }

    float uiScaleForDisplay (juce::Rectangle<int> area, FrameInsets insets)
    {
        const auto availableWidth = area.getWidth() - insets.left - insets.right;
        const auto availableHeight = area.getHeight() - insets.top - insets.bottom;

        // The minimum size fits unscaled, so the interface is not shrunk.
        if (availableWidth >= minimumWidth && availableHeight >= minimumHeight)
            return 1.0f;
        if (availableWidth <= 0 || availableHeight <= 0)
            return 0.5f;

        // Room for the minimum size plus a few pixels, so that the rounding of the logical
        // area never takes the window below its minimum.
        const auto q = std::min ((float) availableHeight / 604.0f, (float) availableWidth / 1004.0f);
        // Rounded down to a hundredth, since rounding up could lose the room again. An 800 x 600
        // area with the default insets leaves 784 x 560: the quotients are 0.927 and 0.781, so the
        // scale is 0.78.
        const auto stepped = std::floor (q * 100.0f) / 100.0f;
        return stepped < 0.5f ? 0.5f : std::min (1.0f, stepped);
    }

    juce::Rectangle<int> fitWindowBounds (juce::Rectangle<int> area, FrameInsets insets,
                                          std::optional<juce::Rectangle<int>> saved)
    {
        const auto availableWidth = area.getWidth() - insets.left - insets.right;
        const auto availableHeight = area.getHeight() - insets.top - insets.bottom;

        const auto wantedWidth = saved ? saved->getWidth() : defaultWidth;
        const auto wantedHeight = saved ? saved->getHeight() : defaultHeight;

        // The room may be zero or negative when the insets outgrow the area; at least 1 keeps the
        // size positive.
        const auto widthRoom = std::max (availableWidth, 1);
        const auto heightRoom = std::max (availableHeight, 1);
        // A wanted width of 500 is raised to 1000 when there is room for it, and to 900 when the
        // room is just 900. A wanted 1180 in a room of 1100 is cut to 1100.
        const auto width = wantedWidth < std::min (widthRoom, minimumWidth) ? std::min (widthRoom, minimumWidth)
                                                                             : std::min (wantedWidth, widthRoom);
        const auto height = wantedHeight < std::min (heightRoom, minimumHeight) ? std::min (heightRoom, minimumHeight)
                                                                                 : std::min (wantedHeight, heightRoom);

        // On a 1920 x 1080 area at (0, 0) with the default insets, the room is 1904 x 1040, so the
        // default size lands at x = 8 + 362 = 370 and y = 32 + 130 = 162.
        if (! saved)
            return { area.getX() + insets.left + (availableWidth - width) / 2,
                     area.getY() + insets.top + (availableHeight - height) / 2, width, height };

        // Keep the frame on the display: pushed right and down onto it, then left and up
        // until it fits (the top-left edge wins on a display too small for it).
        auto frameLeft = saved->getX() - insets.left;
        // On a 1920 wide area with side insets of 8, a 1180 wide window saved at x 1500 has its
        // frame at 1492. The limit is 1904 - 1180 = 724, so the client area starts at 732 and the
        // frame ends exactly at 1920. The inner max stops the limit from falling left of the area.
        frameLeft = frameLeft < area.getX() ? area.getX()
                                            : std::min (frameLeft, std::max (area.getX(), area.getX() + availableWidth - width));
        auto frameTop = saved->getY() - insets.top;
        frameTop = frameTop < area.getY() ? area.getY()
                                          : std::min (frameTop, std::max (area.getY(), area.getY() + availableHeight - height));

        return { frameLeft + insets.left, frameTop + insets.top, width, height };
    }

    WindowPlacement computeWindowPlacement (const juce::String& text, const std::vector<juce::Rectangle<int>>& areas,
                                            int preferredDisplay, FrameInsets insets)
    {
        const auto state = parseWindowState (text);

        WindowPlacement placement;
        // Taken from the text even when its position is dropped further down, so a maximised
        // window stays so after its display has gone.
        placement.fullScreen = state && state->fullScreen;

        // With no area to fit to, the stored numbers are taken as they stand.
        if (areas.empty())
        {
            placement.bounds = state ? juce::Rectangle<int> (state->x, state->y, state->width, state->height)
                                     : juce::Rectangle<int> (60, 60, defaultWidth, defaultHeight);
            return placement;
        }

        auto display = state ? pickDisplayForBounds (*state, areas, insets) : -1;
        const auto useState = display >= 0;
        // The text was unusable or its frame lies on none of the displays. The index is clamped
        // because it may not match the list: -1 becomes 0.
        if (! useState)
            display = juce::jlimit (0, (int) areas.size() - 1, preferredDisplay);

        const auto area = areas[(size_t) display];
        // The scale follows the chosen display, not the stored text, so the stored numbers may
        // need converting below.
        placement.scale = uiScaleForDisplay (area, insets);

        const auto unity = scalesAreEqual (placement.scale, 1.0f);
        const auto logicalArea = unity ? area : scaleAreaInward (area, 1.0f / placement.scale);
        const auto frame = logicalInsets (insets, placement.scale);

        std::optional<juce::Rectangle<int>> saved;
        if (useState)
        {
            // At an equal scale the numbers are used untouched, so repeated saving and restoring
            // adds no rounding drift. Otherwise they go through unscaled pixels: a width of 1180
            // stored at 1.0 becomes 1475 at 0.8.
            if (scalesAreEqual (state->scale, placement.scale))
            {
                saved = juce::Rectangle<int> (state->x, state->y, state->width, state->height);
            }
            else
            {
                const auto p = unscaledBounds (*state);
                const auto factor = 1.0f / placement.scale;
                saved = juce::Rectangle<int> (juce::roundToInt ((float) p.getX() * factor), juce::roundToInt ((float) p.getY() * factor),
                                              juce::roundToInt ((float) p.getWidth() * factor), juce::roundToInt ((float) p.getHeight() * factor));
            }
        }

        placement.bounds = fitWindowBounds (logicalArea, frame, saved);

        const auto availableWidth = logicalArea.getWidth() - frame.left - frame.right;
        const auto availableHeight = logicalArea.getHeight() - frame.top - frame.bottom;
        // The same lower limit that fitWindowBounds applies, so the bounds are not smaller than
        // the minimum given with them. A 400 x 300 display gets scale 0.5 and a logical area of
        // 800 x 600; the default insets, doubled, leave 768 x 520, which becomes the minimum.
        placement.minimumWidth = std::max (1, std::min (availableWidth, minimumWidth));
        placement.minimumHeight = std::max (1, std::min (availableHeight, minimumHeight));
        return placement;
    }
}
