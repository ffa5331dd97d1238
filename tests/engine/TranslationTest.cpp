/*
 * Checks the Spanish text table and the functions that look texts up in it and fill their
 * placeholders. Some tests walk the rows and compare each English text with its Spanish one, so a
 * new row is covered without a new test; others pin chosen wordings, fallbacks and argument
 * filling. The lookups depend on the process-wide uiLanguage, so a test sets the language before
 * it translates, and the fixture puts English back around each test. A text without a row comes
 * back unchanged, which is why a misspelt key shows up as English and not as an error.
 */
#include "engine/texts/Translation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <latch>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace trevanta;

namespace
{
    // Names the encoding explicitly, because juce::String's plain const char* constructor is meant
    // for ASCII and would not read accented Spanish as UTF-8.
    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    // Counts matches that don't overlap, since each search resumes after the whole token: "..." is
    // found twice in six dots. The token must not be empty, or the position would never advance.
    int countOf (const std::string& text, const std::string& token)
    {
        int count = 0;

        for (auto pos = text.find (token); pos != std::string::npos; pos = text.find (token, pos + token.size()))
            ++count;

        return count;
    }

    // A multiset ignores order but keeps repeats, so a translation may move "%2" before "%1" but
    // may not drop or double either. The iterator refers to both text and pattern, so they have to
    // outlive the loop.
    std::multiset<std::string> allMatches (const std::string& text, const std::regex& pattern)
    {
        std::multiset<std::string> found;

        for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end; ++it)
            found.insert (it->str());

        return found;
    }

    // Rows whose Spanish is rightly the same word as the English.
    const std::set<std::string> sameInBothLanguages { "ORIGINAL", "AUTO", "NORMAL", "%1 s", "mono" };

    // The language is global and would otherwise leak from one test into the next within a
    // process. Resetting on both sides also covers a test that ends early on a failed ASSERT.
    class Translation : public ::testing::Test
    {
    protected:
        void SetUp() override { uiLanguage.store (static_cast<std::int32_t> (UiLanguage::English)); }
        void TearDown() override { uiLanguage.store (static_cast<std::int32_t> (UiLanguage::English)); }
    };
}

TEST_F (Translation, TableHoldsEveryRowOnce)
{
    // 150 rows, plus the measurement's message for running out of memory or threads, the two
    // tooltips naming Ctrl where the command key is Ctrl, the message of a job that could not
    // start, and the question before an export replaces a file under a corrected name.
    const auto rows = getTranslationRows();
    // The row count is also expected of the filled table below and in the two-thread test, so
    // adding a row means changing it in all of these places.
    EXPECT_EQ (rows.size(), 156u);

    std::set<std::string> keys;

    for (const auto& row : rows)
    {
        // ASSERT and not EXPECT, because the lines below read through both pointers.
        ASSERT_NE (row.english, nullptr);
        ASSERT_NE (row.spanish, nullptr);
        // The set holds std::string, so keys are compared by their characters and not by the
        // addresses of the literals.
        EXPECT_TRUE (keys.insert (row.english).second) << "duplicate key: " << row.english;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (row.english, INT_MAX)) << row.english;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (row.spanish, INT_MAX)) << row.english;
        EXPECT_GT (std::strlen (row.spanish), 0u) << row.english;
    }

    // The table is looked up by key, so its size matches the row count only if no two rows share
    // one.
    EXPECT_EQ (getTranslationTable().size(), 156u);

    // Filling stores by assignment: a stale value under a key is replaced.
    TranslationTable table { { "RIDE", "stale" } };
    // "RIDE" is already a key of the rows, so the single entry present beforehand doesn't add to
    // the total: 156 and not 157.
    fillTranslationTable (table);
    EXPECT_EQ (table.size(), 156u);
    EXPECT_EQ (table.at ("RIDE"), "FADER");
}

TEST_F (Translation, EveryRowTranslatesInSpanishAndStaysInEnglish)
{
    for (const auto& row : getTranslationRows())
    {
        const auto english = utf8 (row.english);
        const auto spanish = utf8 (row.spanish);

        setUiLanguage (UiLanguage::English);
        EXPECT_EQ (translate (row.english), english);
        // Qualified so that the juce::String overload under test is named directly, without
        // juce::translate taking part in the choice.
        EXPECT_EQ (trevanta::translate (english), english);

        setUiLanguage (UiLanguage::Spanish);
        EXPECT_EQ (translate (row.english), spanish) << row.english;
        EXPECT_EQ (trevanta::translate (english), spanish) << row.english;
    }
}

TEST_F (Translation, SpanishKeepsPlaceholdersHintsUnitsAndSeparators)
{
    // Tokens that must survive translation as they are, as often as in the English.
    const char* const kept[] = { "%1", "%2", "  \xc2\xb7  ", "...", "Trevanta", "dB", "dBTP", "LUFS", "kHz",
                                 "kb/s", "WAV", "AIFF", "FLAC", "MP3", "DJ", "\xe2\x9c\x93", "\xc2\xbd", "\xc2\xbc" };

    // Takes the whole bracketed hint, such as "(key A)" or "(Cmd+S)", so a changed letter fails as
    // surely as a missing hint.
    const std::regex keyHint (R"(\((key [A-Z]|space bar|Cmd\+[A-Z])\))");
    // The word boundary makes the unit match in full: in "%1 dBTP" the "dB" alternative fails
    // before the "T", and the match becomes "%1 dBTP". It also keeps "%1 s" from matching the
    // start of a longer word.
    const std::regex placeholderWithUnit (R"(%[12] (s|min|dB|dBTP|LUFS|kHz)\b)");
    // Whole runs of digits, including those inside placeholders and names: "MP3 %1" gives 3 and 1.
    const std::regex number (R"([0-9]+)");

    for (const auto& row : getTranslationRows())
    {
        const std::string english = row.english;
        const std::string spanish = row.spanish;

        // Tokens may contain one another, as "dB" does "dBTP". One "dBTP" then counts for both,
        // which does no harm because both languages are counted the same way.
        for (const auto* token : kept)
            EXPECT_EQ (countOf (spanish, token), countOf (english, token)) << "'" << token << "' in: " << english;

        EXPECT_EQ (allMatches (spanish, keyHint), allMatches (english, keyHint)) << english;
        EXPECT_EQ (allMatches (spanish, placeholderWithUnit), allMatches (english, placeholderWithUnit)) << english;
        EXPECT_EQ (allMatches (spanish, number), allMatches (english, number)) << english;

        // A separator keeps its two blanks on each side; no blank creeps in at the ends.
        EXPECT_EQ (countOf (spanish, "\xc2\xb7"), countOf (english, "\xc2\xb7")) << english;
        EXPECT_EQ (utf8 (row.spanish).trim(), utf8 (row.spanish)) << english;

        // Labels written in capitals stay in capitals.
        const auto englishText = utf8 (row.english);
        const auto spanishText = utf8 (row.spanish);

        // Holds only if upper-casing changes nothing, so "%1 s" is not treated as a label in
        // capitals: it would become "%1 S".
        if (englishText == englishText.toUpperCase())
            EXPECT_EQ (spanishText, spanishText.toUpperCase()) << english;

        // A sentence ends the way its English does.
        const auto last = english.back();

        // A text ending in "..." is included, as its last character is a full stop.
        if (last == '.' || last == '?' || last == ')')
            EXPECT_EQ (spanish.back(), last) << english;
    }
}

TEST_F (Translation, NoRowIsLeftInEnglishByAccident)
{
    for (const auto& row : getTranslationRows())
    {
        const bool same = std::string (row.english) == row.spanish;
        // Works in both directions: an unlisted row with equal texts fails, and so does a listed
        // row whose Spanish has since been changed.
        EXPECT_EQ (same, sameInBothLanguages.count (row.english) == 1) << row.english;
    }
}

TEST_F (Translation, GivenWordingsAndEdgeCases)
{
    setUiLanguage (UiLanguage::English);
    EXPECT_EQ (translate ("RIDE"), "RIDE");

    setUiLanguage (UiLanguage::Spanish);
    EXPECT_EQ (translate ("RIDE"), "FADER");
    EXPECT_EQ (translate ("BEFORE / AFTER"), utf8 ("ANTES / DESPUÉS"));
    EXPECT_EQ (translate ("OFF"), "NO");
    EXPECT_EQ (translate ("Writing failed. Is the disk full?"), utf8 ("La escritura ha fallado. ¿Está lleno el disco?"));
    EXPECT_EQ (translate ("%1 s"), "%1 s");
    EXPECT_EQ (translateWithArg ("%1 s", "12"), "12 s");
    // The lookup uses the text with its placeholders still in it, and the times go in afterwards.
    // A text filled beforehand would match no row.
    EXPECT_EQ (translateWithArgs ("cut %1 to %2", "0:01:30", "1:58:02"), "cortado de 0:01:30 a 1:58:02");

    // Texts that are never passed for translation stay as they are.
    EXPECT_EQ (translate ("Cancelled."), "Cancelled.");
    EXPECT_EQ (translate ("Trevanta"), "Trevanta");
}

TEST_F (Translation, UnreachableSiteMessageNamesTheUpdateHost)
{
    const juce::String host (TREVANTA_UPDATE_HOST);
    const juce::String key (updateSiteUnreachableText());

    // The key contains the host, so the row and the function that supplies the message have to be
    // built from the same host. If they drifted apart, the lookup would miss and the message would
    // stay English.
    EXPECT_EQ (key, "Couldn't reach " + host + " to check for updates. Please try again later.");
    EXPECT_EQ (getTranslationTable().count (key), 1u);

    setUiLanguage (UiLanguage::Spanish);
    const auto spanish = translate (updateSiteUnreachableText());
    EXPECT_NE (spanish, key);
    EXPECT_TRUE (spanish.contains (host)) << spanish;
}

TEST_F (Translation, OnlyTheValueOneIsSpanish)
{
    struct Case { std::int32_t value; bool spanish; };
    // Values outside the two languages have to read as English, including negatives and both ends
    // of the int range.
    const Case cases[] = { { 0, false }, { 1, true }, { 2, false }, { 7, false }, { -1, false }, { INT_MAX, false }, { INT_MIN, false } };

    for (const auto& c : cases)
    {
        uiLanguage.store (c.value);
        EXPECT_EQ (getUiLanguage(), c.spanish ? UiLanguage::Spanish : UiLanguage::English) << c.value;
        EXPECT_EQ (translate ("RIDE"), c.spanish ? "FADER" : "RIDE") << c.value;
        EXPECT_EQ (translateWithArg ("START %1", "0:00"), c.spanish ? "INICIO 0:00" : "START 0:00") << c.value;
    }

    uiLanguage.store (7);
    // The setter returns what was stored before, even a value that names no language, so it is
    // compared as a number. The next line then sees the Spanish stored here.
    EXPECT_EQ (static_cast<std::int32_t> (setUiLanguage (UiLanguage::Spanish)), 7);
    EXPECT_EQ (setUiLanguage (UiLanguage::English), UiLanguage::Spanish);
    EXPECT_EQ (uiLanguage.load(), 0);
}

TEST_F (Translation, PlaceholdersAreFilledOnce)
{
    struct Case { const char* text; const char* arg1; const char* arg2; const char* expected; };

    // English, so the texts come back as given before filling.
    const Case twoArgs[] = {
        { "keeping %1 to %2", "a", "b", "keeping a to b" },
        { "keeping %1 to %2", "a%2", "b", "keeping ab to b" },          // "%2" brought in by the first is filled
        { "keeping %1 to %2", "x", "%1", "keeping x to %1" },           // the second is never searched for "%1"
        { "%2 before %1", "one", "two", "two before one" },
        { "%1%1 and %2%2", "1", "2", "11 and 22" },
        { "no placeholders", "a", "b", "no placeholders" },
        { "%1 alone", "", "b", " alone" },
    };

    for (const auto& c : twoArgs)
        EXPECT_EQ (translateWithArgs (c.text, c.arg1, c.arg2), c.expected) << c.text << " / " << c.arg1 << " / " << c.arg2;

    const Case oneArg[] = {
        { "%1 and %1", "[%1]", nullptr, "[%1] and [%1]" },              // an argument holding "%1" is not expanded again
        { "%1 and %2", "%2", nullptr, "%2 and %2" },                    // only "%1" is filled
        { "%%1", "x", nullptr, "%x" },
    };

    for (const auto& c : oneArg)
        EXPECT_EQ (translateWithArg (c.text, c.arg1), c.expected) << c.text << " / " << c.arg1;

    // Non-ASCII on both sides survives.
    const auto name = utf8 ("Sesión Málaga.wav");
    EXPECT_EQ (translateWithArg ("\xe2\x9c\x93 Saved %1", name), utf8 ("✓ Saved Sesión Málaga.wav"));
    setUiLanguage (UiLanguage::Spanish);
    EXPECT_EQ (translateWithArg ("\xe2\x9c\x93 Saved %1", name), utf8 ("✓ Guardado Sesión Málaga.wav"));
    // Same order of filling through the juce::String overload: the first step leaves "conservando
    // de %2 a %2", and the second puts "1:00" in both places.
    EXPECT_EQ (translateWithArgs (juce::String ("keeping %1 to %2"), "%2", "1:00"), "conservando de 1:00 a 1:00");
}

TEST_F (Translation, NullTextIsEmptyInBothLanguages)
{
    for (const auto language : { UiLanguage::English, UiLanguage::Spanish })
    {
        setUiLanguage (language);
        // The cast selects the const char* overload, which a bare nullptr would leave to overload
        // resolution.
        EXPECT_TRUE (translate (static_cast<const char*> (nullptr)).isEmpty());
        EXPECT_TRUE (trevanta::translate (juce::String()).isEmpty());
        EXPECT_TRUE (translateWithArg (static_cast<const char*> (nullptr), "x").isEmpty());
        EXPECT_TRUE (translateWithArgs (static_cast<const char*> (nullptr), "x", "y").isEmpty());
    }
}

TEST_F (Translation, NearMissesOfAKeyStayUnchanged)
{
    setUiLanguage (UiLanguage::Spanish);

    // Keys match exactly: case, blanks, line ends and punctuation all count, and the empty text
    // comes back empty.
    const char* const nearMisses[] = { "ride", "Ride", "RIDE ", " RIDE", "RIDE\n", "OPEN  SET", "Measuring..",
                                       "Measuring... ", "Export Failed", "stereo.", "Can't play this file",
                                       "BEFORE \xc2\xb7 PLAYING", "" };

    for (const auto* text : nearMisses)
        EXPECT_EQ (translate (text), utf8 (text)) << "'" << text << "'";
}

TEST_F (Translation, TwoThreadsMakingTheFirstSpanishLookupTogether)
{
    // Under CTest each test runs in its own process, so this is the first use of the table.
    setUiLanguage (UiLanguage::Spanish);

    // Holds both threads until each has arrived, so that their first lookups overlap as closely as
    // possible.
    std::latch start (2);
    const TranslationTable* seen[2] {};
    std::vector<juce::String> results[2];

    // Each thread writes only the elements at its own index, so the results need no lock; the
    // joins below make them visible to the checks.
    auto lookUp = [&] (int index)
    {
        start.arrive_and_wait();

        for (const auto& row : getTranslationRows())
            results[index].push_back (translate (row.english));

        seen[index] = &getTranslationTable();
    };

    std::thread first (lookUp, 0);
    std::thread second (lookUp, 1);
    first.join();
    second.join();

    // Equal addresses show that both threads got the same table and not one each.
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0]->size(), 156u);

    const auto rows = getTranslationRows();

    for (int t = 0; t < 2; ++t)
    {
        // Has to stop the test on a mismatch, because the loop below indexes both by the same i.
        ASSERT_EQ (results[t].size(), rows.size());

        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ (results[t][i], utf8 (rows[i].spanish)) << rows[i].english;
    }
}

TEST_F (Translation, UnqualifiedCallsWithAJuceStringReachOurTranslate)
{
    // juce::translate is also found for juce::String arguments; it would leave the text English.
    setUiLanguage (UiLanguage::Spanish);

    // A modifiable variable, a temporary and the result of a concatenation can rank differently in
    // overload resolution, so each form is tried. The last one also builds its key, "LIMITER
    // idle", at run time.
    juce::String modifiable ("RIDE");
    EXPECT_EQ (translate (modifiable), "FADER");
    EXPECT_EQ (translate (juce::String ("CUT")), "CORTAR");
    EXPECT_EQ (translate (juce::String ("LIMIT") + "ER idle"), "LIMITADOR inactivo");
}
