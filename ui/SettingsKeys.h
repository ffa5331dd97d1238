#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace trevanta
{
    /** One key of the settings file: its name, what it holds, its default and, for numbers,
        the range and step of the control that sets it. Reading, writing and the controls all
        take their names, defaults and limits from the entries below. */
    struct SettingKey
    {
        enum class Kind
        {
            text,      // stored as it is
            flag,      // "1" or "0"
            integer,   // decimal digits, limited to minimum .. maximum
            number     // a decimal number, limited to minimum .. maximum in steps of interval
        };

        const char* name;
        Kind kind;
        double defaultValue = 0.0;     // flag: 1 or 0
        double minimum = 0.0;
        double maximum = 0.0;
        double interval = 0.0;         // 0 = any value in the range
        double controlScale = 1.0;     // the control shows the stored value times this
        const char* defaultText = "";  // text keys

        /** The control's own range, step and default (the stored ones times controlScale). */
        double controlMinimum() const noexcept  { return minimum * controlScale; }
        double controlMaximum() const noexcept  { return maximum * controlScale; }
        double controlInterval() const noexcept { return interval * controlScale; }
        double controlDefault() const noexcept  { return defaultValue * controlScale; }
    };

    namespace settingKeys
    {
        using Kind = SettingKey::Kind;

        inline constexpr SettingKey skin           { "skin", Kind::text, 0, 0, 0, 0, 1, "medium" };
        /** The default depends on the user's language (see defaultLanguageKey). */
        inline constexpr SettingKey language       { "language", Kind::text };
        inline constexpr SettingKey autoTarget     { "autoTarget", Kind::flag, 1 };
        inline constexpr SettingKey targetLufs     { "targetLufs", Kind::number, -14.0, -24.0, -6.0, 0.1 };
        inline constexpr SettingKey amount         { "amount", Kind::number, 1.0, 0.0, 1.0, 0.01, 100.0 };
        inline constexpr SettingKey rangeDb        { "rangeDb", Kind::number, 6.0, 1.0, 12.0, 0.5 };
        inline constexpr SettingKey ride           { "ride", Kind::integer, 1, 0, 2 };
        /** Missing or negative in a file from before the limiter setting: the limit and the
            ceiling both take their defaults. */
        inline constexpr SettingKey limitDb        { "limitDb", Kind::number, 1.0, 0.0, 6.0, 0.1 };
        inline constexpr SettingKey ceilingDb      { "ceilingDb", Kind::number, -0.1, -3.0, 0.0, 0.1 };
        inline constexpr SettingKey fadeInSeconds  { "fadeInSeconds", Kind::number, 0.0, 0.0, 60.0, 1.0 };
        inline constexpr SettingKey fadeOutSeconds { "fadeOutSeconds", Kind::number, 0.0, 0.0, 60.0, 1.0 };
        /** An ExportType; MP3 (4) falls back to 0 without the encoder. */
        inline constexpr SettingKey outputFormat   { "outputFormat", Kind::integer, 0, 0, 4 };
        inline constexpr SettingKey view           { "view", Kind::text, 0, 0, 0, 0, 1, "ride" };
        inline constexpr SettingKey lastFolder     { "lastFolder", Kind::text };
        inline constexpr SettingKey windowState    { "windowState", Kind::text };
        inline constexpr SettingKey autoUpdateCheck { "autoUpdateCheck", Kind::flag, 1 };
        inline constexpr SettingKey lastUpdateCheck { "lastUpdateCheck", Kind::text };
        inline constexpr SettingKey skippedVersion { "skippedVersion", Kind::text };

        /** Every key the program reads or writes. */
        inline constexpr std::array<const SettingKey*, 18> all {
            &skin, &language, &autoTarget, &targetLufs, &amount, &rangeDb, &ride, &limitDb, &ceilingDb,
            &fadeInSeconds, &fadeOutSeconds, &outputFormat, &view, &lastFolder, &windowState,
            &autoUpdateCheck, &lastUpdateCheck, &skippedVersion
        };
    }

    /** A stored number: white space around, an optional sign, digits with at most one point,
        an optional exponent of at most three digits; at most 40 characters. Nothing for any
        other text ("12abc", "nan", "inf", "0x10", ""); a finite result only. */
    std::optional<double> parseSettingNumber (const juce::String& text);

    /** A stored integer: white space around, an optional sign, then decimal digits only.
        A run of digits too long for the range stays as large as it is, so that it is limited
        instead of wrapping around (at most +-1e15). Nothing for any other text. */
    std::optional<juce::int64> parseSettingInteger (const juce::String& text);

    /** The value as the key's control takes it: within minimum .. maximum and on its steps
        (a rotary slider's rule: minimum + interval * floor ((v - minimum) / interval + 0.5),
        then limited). Not a finite number: the key's default. */
    double limitToSetting (const SettingKey& key, double value) noexcept;

    /** The key's value from the stored values, within its limits; the default when the key
        is missing or does not hold a number (integer) of the right form. */
    double readNumberSetting (const juce::PropertySet& values, const SettingKey& key);
    int readIntegerSetting (const juce::PropertySet& values, const SettingKey& key);

    /** "1" (any integer but 0) or "true" is true, "0" or "false" false; the default otherwise. */
    bool readFlagSetting (const juce::PropertySet& values, const SettingKey& key);

    /** The stored text, or the key's default text when missing. */
    juce::String readTextSetting (const juce::PropertySet& values, const SettingKey& key);

    /** The stored number, when the key is there and holds one (not limited). */
    std::optional<double> readStoredNumber (const juce::PropertySet& values, const SettingKey& key);

    /** "dark" 2, "medium" 1, "light" 0, any other text 1 (case counts). */
    int skinFromKey (const juce::String& text);

    /** 2 "dark", 1 "medium", any other value "light". */
    juce::String skinToKey (int skin);

    /** "es" when the user's language is Spanish, else "en". */
    juce::String defaultLanguageKey();
}
