#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <span>

namespace trevanta
{
    /** The language Trevanta speaks. Stored in uiLanguage as a plain 32-bit value;
        every value other than Spanish behaves as English. */
    enum class UiLanguage : std::int32_t
    {
        English = 0,
        Spanish = 1
    };

    /** The process-wide interface language, English (0) until the application sets it.
        Readers and writers may use it directly or through getUiLanguage / setUiLanguage. */
    extern std::atomic<std::int32_t> uiLanguage;

    /** The current language; any stored value other than Spanish reads as English. */
    UiLanguage getUiLanguage();

    /** Switches the language and returns the value it had before. */
    UiLanguage setUiLanguage (UiLanguage newLanguage);

    /** One built-in text: its English wording (the lookup key) and its Spanish. */
    struct TranslationRow
    {
        const char* english;
        const char* spanish;
    };

    /** Every built-in text pair, UTF-8, in the order the table is filled from. */
    std::span<const TranslationRow> getTranslationRows();

    /** English text -> Spanish text, compared exactly (case and blanks count). */
    using TranslationTable = std::map<juce::String, juce::String>;

    /** Stores every built-in pair in the table by assignment under its English key. */
    void fillTranslationTable (TranslationTable& table);

    /** The table, built on first use (thread-safe) and never changed afterwards. */
    const TranslationTable& getTranslationTable();

    /** The text in the current language: its Spanish when the language is Spanish and
        the table has the text, otherwise the text itself. A null pointer is the empty text. */
    juce::String translate (const char* utf8Text);
    juce::String translate (const juce::String& text);

    /*  JUCE has its own translate (const juce::String&), which argument-dependent lookup
        finds for any juce::String argument. These two overloads are better matches for
        modifiable and temporary strings, so an unqualified call still reaches this one;
        for a const string write trevanta::translate (the unqualified call does not compile). */
    juce::String translate (juce::String& text);
    juce::String translate (juce::String&& text);

    /** Translates, then replaces every "%1" by the argument. Inserted text is not searched
        again, so an argument that itself holds "%1" stays as it is. */
    juce::String translateWithArg (const char* utf8Text, const juce::String& arg);
    juce::String translateWithArg (const juce::String& text, const juce::String& arg);

    /** Translates, replaces every "%1" by the first argument, then every "%2" in that
        result (including one brought in by the first argument) by the second. */
    juce::String translateWithArgs (const char* utf8Text, const juce::String& arg1, const juce::String& arg2);
    juce::String translateWithArgs (const juce::String& text, const juce::String& arg1, const juce::String& arg2);

    /** The English key of the update check's message for an unreachable update site;
        it names the update feed's host, so pass exactly this to translate. */
    const char* updateSiteUnreachableText();
}
