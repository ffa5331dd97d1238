/*
 * Turns the texts of a settings file into numbers, flags and names that the program can use
 * whatever the file holds. The two parse functions accept or refuse a whole text, and the read
 * functions build on them, using the limits and defaults of the given SettingKey. The skin
 * conversions and the default language work on plain values and need no stored settings.
 */
#include "ui/SettingsKeys.h"

#include "engine/platform/Platform.h"
#include "engine/texts/StrictUtf8.h"

#include <cmath>
#include <string_view>

namespace trevanta
{
    namespace
    {
        bool isDigit (char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        // Only bytes is folded, so lowerCaseWord must already be in lower case.
        bool equalsIgnoringAsciiCase (std::string_view bytes, std::string_view lowerCaseWord) noexcept
        {
            if (bytes.size() != lowerCaseWord.size())
                return false;

            for (size_t i = 0; i < bytes.size(); ++i)
            {
                const auto c = bytes[i] >= 'A' && bytes[i] <= 'Z' ? (char) (bytes[i] - 'A' + 'a') : bytes[i];

                if (c != lowerCaseWord[i])
                    return false;
            }

            return true;
        }
    }

    std::optional<double> parseSettingNumber (const juce::String& text)
    {
        const auto bytes = trimmedAsciiBytes (text);

        if (bytes.empty() || bytes.size() > 40)
            return std::nullopt;

        size_t i = 0;

        if (bytes[i] == '-' || bytes[i] == '+')
            ++i;

        int digits = 0;
        int points = 0;

        for (; i < bytes.size() && (isDigit (bytes[i]) || bytes[i] == '.'); ++i)
        {
            if (bytes[i] == '.')
                ++points;
            else
                ++digits;
        }

        // "5." and ".5" both pass, while "." has no digit and "1.2.3" has two points.
        if (digits == 0 || points > 1)
            return std::nullopt;

        if (i < bytes.size() && (bytes[i] == 'e' || bytes[i] == 'E'))
        {
            ++i;

            if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+'))
                ++i;

            int exponentDigits = 0;

            for (; i < bytes.size() && isDigit (bytes[i]); ++i)
                ++exponentDigits;

            // Three digits still allow "1e999", which no double can hold; the test for a finite
            // result is there for such values.
            if (exponentDigits == 0 || exponentDigits > 3)
                return std::nullopt;
        }

        // Text left over refuses the whole: in "12abc" the scan stops at the 'a'.
        if (i != bytes.size())
            return std::nullopt;

        // Plain ASCII of a checked form: JUCE's reading of it is safe and independent of the locale.
        const auto value = juce::String (bytes.data(), bytes.size()).getDoubleValue();

        if (! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    std::optional<juce::int64> parseSettingInteger (const juce::String& text)
    {
        const auto bytes = trimmedAsciiBytes (text);
        size_t i = 0;
        bool negative = false;

        // Reads the sign and steps over it in one go. The size is tested first, as the text may be
        // empty.
        if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+'))
            negative = bytes[i++] == '-';

        // Covers both an empty text and a lone sign.
        if (i == bytes.size())
            return std::nullopt;

        constexpr juce::int64 largest = 1000000000000000;   // 1e15
        juce::int64 value = 0;

        for (; i < bytes.size(); ++i)
        {
            if (! isDigit (bytes[i]))
                return std::nullopt;

            // Limiting after each digit keeps the product in range: from 1e15 the next digit gives
            // at most 1e16 + 9, which fits in 64 bits, and is cut back to 1e15. The loop still
            // looks at the remaining characters, so a letter after many digits is refused.
            value = std::min (largest, value * 10 + (bytes[i] - '0'));
        }

        return negative ? -value : value;
    }

    double limitToSetting (const SettingKey& key, double value) noexcept
    {
        // NaN has to be caught first, since its comparisons below would all be false and it would
        // be returned as it is.
        if (! std::isfinite (value))
            return key.defaultValue;

        // For targetLufs, -13.96 lies 100.4 steps above -24; adding 0.5 and rounding down gives
        // 100 steps, so -14.
        if (key.interval > 0.0)
            value = key.minimum + key.interval * std::floor ((value - key.minimum) / key.interval + 0.5);

        // Limited after the rounding, which can land outside the range. A key without a range
        // gives its minimum.
        if (value <= key.minimum || key.maximum <= key.minimum)
            return key.minimum;

        return value >= key.maximum ? key.maximum : value;
    }

    std::optional<double> readStoredNumber (const juce::PropertySet& values, const SettingKey& key)
    {
        if (! values.containsKey (key.name))
            return std::nullopt;

        return parseSettingNumber (values.getValue (key.name));
    }

    double readNumberSetting (const juce::PropertySet& values, const SettingKey& key)
    {
        const auto stored = readStoredNumber (values, key);
        return stored ? limitToSetting (key, *stored) : key.defaultValue;
    }

    int readIntegerSetting (const juce::PropertySet& values, const SettingKey& key)
    {
        if (! values.containsKey (key.name))
            return (int) key.defaultValue;

        const auto stored = parseSettingInteger (values.getValue (key.name));

        if (! stored)
            return (int) key.defaultValue;

        // Limited while still 64 bits wide, because a value such as 1e15 would not fit in an int.
        // A stored "7" for ride gives 2.
        return (int) juce::jlimit ((juce::int64) key.minimum, (juce::int64) key.maximum, *stored);
    }

    bool readFlagSetting (const juce::PropertySet& values, const SettingKey& key)
    {
        const bool fallback = key.defaultValue != 0.0;

        if (! values.containsKey (key.name))
            return fallback;

        const auto text = values.getValue (key.name);

        // Numbers are tried before words, so "2" and "-1" are true and "0" is false.
        if (const auto number = parseSettingInteger (text))
            return *number != 0;

        const auto word = trimmedAsciiBytes (text);

        if (equalsIgnoringAsciiCase (word, "true"))
            return true;

        if (equalsIgnoringAsciiCase (word, "false"))
            return false;

        return fallback;
    }

    juce::String readTextSetting (const juce::PropertySet& values, const SettingKey& key)
    {
        return values.getValue (key.name, key.defaultText);
    }

    int skinFromKey (const juce::String& text)
    {
        if (text == "dark")
            return 2;

        if (text == "light")
            return 0;

        // Unknown text means medium, the same skin as the key's default text.
        return 1;
    }

    juce::String skinToKey (int skin)
    {
        if (skin == 2)
            return "dark";

        if (skin == 1)
            return "medium";

        // Here an unknown number gives "light", so only 0, 1 and 2 survive a trip through
        // skinToKey and skinFromKey unchanged.
        return "light";
    }

    juce::String defaultLanguageKey()
    {
        return platform::userLanguageIsSpanish() ? "es" : "en";
    }
}
