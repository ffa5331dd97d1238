#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace trevanta
{
    /** The options of the settings file: "Trevanta.settings" in the folder "Orvik", per user,
        XML, saved 3000 ms after a change, without an inter-process lock. */
    juce::PropertiesFile::Options makeSettingsOptions();

    /** Where the settings file lies. folder, when not empty, replaces the user's own settings
        folder (tests); on Linux that is $XDG_CONFIG_HOME/Orvik (when it is an absolute path
        in UTF-8), else ~/.config/Orvik. */
    juce::File settingsFileLocation (const juce::File& folder);

    /** A settings file holds a few short lines: a larger one is damaged. */
    inline constexpr size_t maxSettingsFileBytes = 1024 * 1024;

    /** More entries than this is no file the program wrote (it writes fewer than 20). */
    inline constexpr int maxSettingsEntries = 1000;

    /** The name and value of each entry of a settings document, in the order they stand.

        The bytes must be strict UTF-8 without a zero byte and have exactly the shape JUCE's
        properties file writes: an optional byte order mark, an optional XML declaration
        (UTF-8 only), then <PROPERTIES> holding nothing but <VALUE name="..." val="..."/>
        entries (or <PROPERTIES/>), white space between; values with the five XML entities and
        character references to Unicode scalar values other than 0. A value that starts, after
        white space, with '<' (which the writer would store as a child element) is refused too.
        Nothing for anything else. A single pass over the bytes, without recursion. */
    std::optional<std::vector<std::pair<juce::String, juce::String>>>
        readSettingsDocument (const char* bytes, size_t size);

    /** What the start-up check found at the settings file's place. */
    struct SettingsFileCheck
    {
        enum class Outcome
        {
            missing,    // nothing there: every key has its default
            valid,      // a settings document (readSettingsDocument accepts its bytes)
            damaged     // anything else: too large, unreadable, not a regular file, bad bytes
        };

        Outcome outcome = Outcome::missing;

        /** Where a damaged file was moved (beside it, named "<name>.damaged-<date>-<time>");
            empty when it stays where it is because it could not be moved. */
        juce::File keptAside;
    };

    /** Looks at the file at location without handing its bytes to JUCE, and moves a damaged
        one aside. Bytes are read only from a regular file of at most maxSettingsFileBytes. */
    SettingsFileCheck checkSettingsFile (const juce::File& location);

    /** The settings file at location as a juce::PropertiesFile, after checkSettingsFile: a
        damaged file has been moved aside and a fresh, empty one is written in its place
        (when it could not be moved, the settings live in memory only and nothing is written).
        Never null. */
    std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& location);

    /** Puts the stored skin and language in force, read through a temporary settings file at
        location (nothing is changed through it); without a location (no settings file is
        used) the defaults: the medium skin, and Spanish when the user's language is. */
    void loadStoredSkinAndLanguage (const std::optional<juce::File>& location);
}
