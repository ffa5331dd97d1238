/*
 * Supplies two tables of feed texts, each row pairing a body with the outcome the reader must give
 * for it. Many rows take one ordinary feed from a shared builder and splice a single oddity into
 * it, so a wrong outcome points at that oddity; others spell out the whole body. Limits are tested
 * from both sides, which ties the two tables together: 64 characters of version and 32 levels of
 * nesting are accepted, 65 and 33 are not. Nothing is shared between calls: each builds its table
 * afresh, including bodies of 100,000 levels, so a caller does well to fetch a table once and loop
 * over it.
 */
#pragma once

// Update feed bodies for the tests of the feed reading, the fetch and the window: hostile
// ones that must be refused (the check fails as if the site were unreachable) or read
// without harm, and valid ones that must still give their release. The fuzz seeds are made
// from the same classes (tests/fuzz/seeds-update-feed.sh).

#include <string>
#include <vector>

namespace trevanta::testing
{
    // One row of a table. The rows are filled by position, so the order of the members matters: a
    // new member belongs at the end with a default, as page has, or the rows would have to change.
    // A row with isFeed true and an empty version is not a refusal: the body reads as a feed but
    // offers no usable version. An empty page cannot be demanded by a row, since it stands for
    // "not checked".
    struct FeedBody
    {
        // A bare pointer, which works because the rows use string literals that live as long as
        // the program; a name put together at run time would dangle. The body is a std::string
        // because some bodies contain zero bytes. It has to be handed on with its size: read as a
        // C string, the row with a zero byte after the feed would shrink to a valid feed.
        const char* name;
        std::string body;
        bool isFeed;                 // false: refused, the check fails
        std::string version;         // the release's version when read ("" = no usable version)
        std::string page = {};       // checked only where a case sets it
    };

    /** A feed of the usual shape with the version (as JSON text between the quotes) and
        text added inside the product object, after the version. */
    inline std::string feedBody (const std::string& version, const std::string& more = {})
    {
        // Both arguments go in as they are, with nothing escaped, which lets a row place broken
        // JSON or raw bytes here. The quote after the version is added by this line, so more has
        // to bring its own leading comma: version 1.2.0 with more ,"n":01 gives
        // "version":"1.2.0","n":01,"page":... and so on. Text in more sits two objects deep, which
        // counts towards the nesting limit, and a "page" in it comes before the built-in one and
        // makes a duplicate.
        return R"({"trevanta":{"version":")" + version + "\"" + more
               + R"(,"page":"https://orvik.example/trevanta/notes","mac":"https://orvik.example/get/Trevanta.dmg","windows":"https://orvik.example/get/Trevanta.exe"}})";
    }

    // Repeats open, then puts inner once, then repeats close: "[" and "]" with 2 levels and inner
    // "1" give [[1]]. Added to a usual feed, the levels come on top of the two objects already
    // open there: 31 arrays make 33 levels in all, while 29 arrays around one small object make 2
    // + 29 + 1 = 32.
    inline std::string nested (const std::string& open, const std::string& close, int levels, const std::string& inner = {})
    {
        std::string text;

        // A loop and not recursion, so that building 100,000 levels takes no stack here. With
        // levels at 0 or below, neither loop runs and the result is inner alone.
        for (int i = 0; i < levels; ++i)
            text += open;

        text += inner;

        // Every level closes with the same text, so no reverse order has to be kept. For objects,
        // open carries the member name as well, {"a": for each level, and close is only the brace;
        // inner must then be a value, as the empty text would leave the innermost member without
        // one.
        for (int i = 0; i < levels; ++i)
            text += close;

        return text;
    }

    /** A usable version of the length: "1.1.1..." (with "11" first for an even length). */
    inline std::string dottedVersion (int length)
    {
        // Each later step adds two characters, so the start decides between odd and even. Length 5
        // grows from "1" to "1.1.1", length 4 from "11" to "11.1"; 64 is "11" and 31 times ".1",
        // 65 is "1" and 32 times ".1".
        std::string text = length % 2 == 0 ? "11" : "1";

        while ((int) text.size() < length)
            text += ".1";

        // The length is exact from 1 upwards. A length of 0 would still return the two characters
        // "11".
        return text;
    }

    // Makes a string of exactly the listed bytes. Taking int lets a row write 0xe9 without a cast,
    // where a braced list of char could reject it as narrowing.
    inline std::string bytes (std::initializer_list<int> values)
    {
        std::string text;

        // Added one by one, so a 0 counts as a character: bytes ({ 0 }) has size 1, while a string
        // made from the literal "\0" would be empty. Values are meant to lie within 0 to 255; the
        // cast keeps only the low eight bits.
        for (auto v : values)
            text.push_back ((char) v);

        return text;
    }

    /** Bodies that try to crash, hang or mislead the reader. */
    inline std::vector<FeedBody> hostileFeedBodies()
    {
        // Grows to 1 + 2 * 20000 = 40,001 characters, all digits and single dots. The form is that
        // of a version throughout, so it is the size that makes it unusable.
        std::string manyTokens = "1";

        for (int i = 0; i < 20000; ++i)
            manyTokens += ".1";

        return {
            // Single-quoted strings are not JSON; one that hides a double quote once let a
            // nesting guard miss what followed.
            { "single-quoted string hiding 50,000 [", R"({"trevanta":{"version":"1.2.0","x":['"',)" + std::string (50000, '['), false, "" },
            { "single-quoted strings", R"({'trevanta':{'version':'1.2.0'}})", false, "" },
            { "single-quoted value", R"({"trevanta":{"version":'1.2.0'}})", false, "" },

            // Bytes that are not UTF-8.
            { "the single byte E9", bytes ({ 0xe9 }), false, "" },
            { "feed ending inside a sequence", feedBody ("1.2.0") + bytes ({ 0xe9 }), false, "" },
            { "feed ending in two of three bytes", feedBody ("1.2.0") + bytes ({ 0xe2, 0x82 }), false, "" },
            { "cut sequence inside a string", feedBody ("1.2.0", R"(,"x":")" + bytes ({ 0xf0, 0x9f }) + "\""), false, "" },
            { "overlong C0 89 in a string", feedBody ("1.2.0", R"(,"x":")" + bytes ({ 0xc0, 0x89 }) + "\""), false, "" },
            { "overlong E0 80 A2 in the version", R"({"trevanta":{"version":"1.2)" + bytes ({ 0xe0, 0x80, 0xae }) + R"(0"}})", false, "" },
            { "surrogate ED A0 80 in a string", feedBody ("1.2.0", R"(,"x":")" + bytes ({ 0xed, 0xa0, 0x80 }) + "\""), false, "" },
            { "byte FF", feedBody ("1.2.0", R"(,"x":")" + bytes ({ 0xff }) + "\""), false, "" },
            { "stray continuation byte", feedBody ("1.2.0", R"(,"x":")" + bytes ({ 0x80 }) + "\""), false, "" },
            { "above U+10FFFF", feedBody ("1.2.0", R"(,"x":")" + bytes ({ 0xf4, 0x90, 0x80, 0x80 }) + "\""), false, "" },
            { "byte order mark", bytes ({ 0xef, 0xbb, 0xbf }) + feedBody ("1.2.0"), false, "" },
            { "zero byte after the feed", feedBody ("1.2.0") + bytes ({ 0 }), false, "" },
            { "zero byte in a string", feedBody ("1.2.0", R"(,"x":"a)" + bytes ({ 0 }) + "b\""), false, "" },

            // Numbers: checked by their grammar, never converted, so any length is harmless.
            { "a 400-digit number", feedBody ("1.2.0", R"(,"n":)" + std::string (400, '6')), true, "1.2.0" },
            { "a 20,000-digit number", feedBody ("1.2.0", R"(,"n":-)" + std::string (20000, '6')), true, "1.2.0" },
            { "a huge exponent", feedBody ("1.2.0", R"(,"n":1e99999999999999999999)"), true, "1.2.0" },
            { "a tiny negative exponent", feedBody ("1.2.0", R"(,"n":-0.5E-99999999999999999999)"), true, "1.2.0" },
            { "numbers in an array", feedBody ("1.2.0", R"(,"n":[9223372036854775808,-9223372036854775809,1.7976931348623157e309])"), true, "1.2.0" },
            { "leading zero", feedBody ("1.2.0", R"(,"n":01)"), false, "" },
            { "dot without digits", feedBody ("1.2.0", R"(,"n":1.)"), false, "" },
            { "leading dot", feedBody ("1.2.0", R"(,"n":.5)"), false, "" },
            { "a lone minus", feedBody ("1.2.0", R"(,"n":-)"), false, "" },
            { "exponent without digits", feedBody ("1.2.0", R"(,"n":1e+)"), false, "" },
            { "plus sign", feedBody ("1.2.0", R"(,"n":+1)"), false, "" },
            { "hexadecimal", feedBody ("1.2.0", R"(,"n":0x10)"), false, "" },
            { "NaN", feedBody ("1.2.0", R"(,"n":NaN)"), false, "" },
            { "Infinity", feedBody ("1.2.0", R"(,"n":-Infinity)"), false, "" },
            { "a number as the version", R"({"trevanta":{"version":1.2}})", true, "" },

            // A version that is no version.
            { "a version of 20,000 tokens", feedBody (manyTokens), true, "" },
            { "a version of 65 characters", feedBody (dottedVersion (65)), true, "" },

            // What follows the top object.
            { "text after the object", feedBody ("1.2.0") + "x", false, "" },
            { "a second object", feedBody ("1.2.0") + "{}", false, "" },
            { "a second feed", feedBody ("1.0.0") + feedBody ("9.9.9"), false, "" },
            { "a comment after the object", feedBody ("1.2.0") + " // newest", false, "" },
            { "cut before the end", feedBody ("1.2.0").substr (0, 60), false, "" },
            { "cut inside a string", R"({"trevanta":{"version":"1.2)", false, "" },

            // Members twice, and "trevanta" in the wrong place.
            { "two trevanta objects", R"({"trevanta":{"version":"1.0.0"},"trevanta":{"version":"9.9.9"}})", false, "" },
            { "two versions", R"({"trevanta":{"version":"1.0.0","version":"9.9.9"}})", false, "" },
            { "two pages", feedBody ("1.2.0", R"(,"page":"https://orvik.example/other")"), false, "" },
            { "two versions, one of them a number", R"({"trevanta":{"version":"1.0.0","version":9}})", false, "" },
            { "trevanta only inside another member", R"({"other":{"trevanta":{"version":"1.2.0"}}})", false, "" },
            { "trevanta only inside an array", R"({"list":[{"trevanta":{"version":"1.2.0"}}]})", false, "" },
            { "trevanta inside trevanta", R"({"trevanta":{"trevanta":{"version":"1.2.0"}}})", true, "" },
            { "trevanta is a string", R"({"trevanta":"1.2.0"})", false, "" },
            { "trevanta is an array", R"({"trevanta":[{"version":"1.2.0"}]})", false, "" },

            // Escapes.
            { "escaped quotes in the version", R"({"trevanta":{"version":"1.2.0\",\"x\":\"1"}})", true, "" },
            { "escaped quote ends nothing", R"({"trevanta":{"version":"1.2.0","page":"a\"}}"}})", true, "1.2.0", "a\"}}" },
            { "a backslash at the end of a string", R"({"trevanta":{"version":"1.2.0","page":"a\\"}})", true, "1.2.0", "a\\" },
            { "\\u0000 in the page", feedBody ("1.2.0", R"(,"x":"https://orvik.example/\u0000.exe")"), false, "" },
            { "\\u0000 in a skipped member", feedBody ("1.2.0", R"(,"x":["\u0000"])"), false, "" },
            { "\\u0000 in a member's name", feedBody ("1.2.0", R"(,"\u0000":1)"), false, "" },
            { "lone high surrogate", feedBody ("1.2.0", R"(,"x":"\uD800")"), false, "" },
            { "lone low surrogate", feedBody ("1.2.0", R"(,"x":"\uDC00")"), false, "" },
            { "high surrogate and a letter", feedBody ("1.2.0", R"(,"x":"\uD83Dx")"), false, "" },
            { "high surrogate and \\u0041", feedBody ("1.2.0", R"(,"x":"\uD83D\u0041")"), false, "" },
            { "two high surrogates", feedBody ("1.2.0", R"(,"x":"\uD83D\uD83D")"), false, "" },
            { "low surrogate first", feedBody ("1.2.0", R"(,"x":"\uDE00\uD83D")"), false, "" },
            { "short \\u escape", feedBody ("1.2.0", R"(,"x":"\u12")"), false, "" },
            { "\\u escape with a non-hex digit", feedBody ("1.2.0", R"(,"x":"\u12G4")"), false, "" },
            { "unknown escape \\x", feedBody ("1.2.0", R"(,"x":"\x41")"), false, "" },
            { "unknown escape \\a", feedBody ("1.2.0", R"(,"x":"\a")"), false, "" },
            { "escaped single quote", feedBody ("1.2.0", R"(,"x":"\'")"), false, "" },
            { "raw tab in a string", feedBody ("1.2.0", ",\"x\":\"a\tb\""), false, "" },
            { "raw line feed in a string", feedBody ("1.2.0", ",\"x\":\"a\nb\""), false, "" },

            // Nesting, in members that are skipped.
            { "33 levels in all", feedBody ("1.2.0", R"(,"x":)" + nested ("[", "]", 31)), false, "" },
            { "100,000 arrays", feedBody ("1.2.0", R"(,"x":)" + nested ("[", "]", 100000)), false, "" },
            { "100,000 objects", feedBody ("1.2.0", R"(,"x":)" + nested (R"({"a":)", "}", 100000, "1")), false, "" },
            { "100,000 unclosed arrays", feedBody ("1.2.0", R"(,"x":)" + std::string (100000, '[')), false, "" },
            { "100,000 arrays at the top", nested ("[", "]", 100000), false, "" },
            { "brackets that do not match", feedBody ("1.2.0", R"(,"x":[{]})"), false, "" },
            { "a closing bracket too many", feedBody ("1.2.0", R"(,"x":[1]])"), false, "" },

            // Not JSON, or not an object.
            { "empty body", "", false, "" },
            { "only white space", " \r\n\t ", false, "" },
            { "an HTML page", "<!DOCTYPE html><html><body>Maintenance</body></html>", false, "" },
            { "an array at the top", R"([{"trevanta":{"version":"1.2.0"}}])", false, "" },
            { "a string at the top", R"("{\"trevanta\":{\"version\":\"1.2.0\"}}")", false, "" },
            { "a number at the top", "120", false, "" },
            { "null at the top", "null", false, "" },
            { "true at the top", "true", false, "" },
            { "an empty object", "{}", false, "" },
            { "trailing comma in the object", R"({"trevanta":{"version":"1.2.0",}})", false, "" },
            { "trailing comma in an array", feedBody ("1.2.0", R"(,"x":[1,])"), false, "" },
            { "missing colon", R"({"trevanta" {"version":"1.2.0"}})", false, "" },
            { "missing comma", R"({"trevanta":{"version":"1.2.0" "page":"p"}})", false, "" },
            { "unquoted member name", R"({trevanta:{"version":"1.2.0"}})", false, "" },
            { "literal in capitals", feedBody ("1.2.0", R"(,"x":TRUE)"), false, "" },
            { "cut literal", feedBody ("1.2.0", R"(,"x":nul)"), false, "" },
            { "a comment inside", R"({"trevanta":/* c */{"version":"1.2.0"}})", false, "" },
            { "non-breaking space as white space", "{" + bytes ({ 0xc2, 0xa0 }) + R"("trevanta":{"version":"1.2.0"}})", false, "" },
        };
    }

    /** Feeds that must give their release. */
    inline std::vector<FeedBody> validFeedBodies()
    {
        return {
            { "the usual feed", feedBody ("1.2.0"), true, "1.2.0", "https://orvik.example/trevanta/notes" },
            { "white space everywhere", " \r\n\t{ \"trevanta\" :\r\n\t{ \"version\" : \"1.2.1\" , \"page\" : \"https://orvik.example/n\" } } \r\n\t", true, "1.2.1", "https://orvik.example/n" },
            { "members in another order, and others beside them",
              R"({"status":"ok","trevanta":{"windows":"https://orvik.example/w.exe","extra":{"a":[1,2.5,-3e-2,true,false,null,{},[]]},"page":"https://orvik.example/p","version":"1.3.0","mac":null},"tail":[[]]})",
              true, "1.3.0", "https://orvik.example/p" },
            { "escaped slashes", R"({"trevanta":{"version":"1.2.2","page":"https:\/\/orvik.example\/notes"}})", true, "1.2.2", "https://orvik.example/notes" },
            { "escapes of every kind", R"({"trevanta":{"version":"1.2.3","page":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\uD83D\uDE00"}})",
              true, "1.2.3", "\"\\/\b\f\n\r\tA\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" },
            { "text in UTF-8", R"({"trevanta":{"version":"1.2.4","page":"https://orvik.example/notas-versi)" "\xc3\xb3" R"(n"}})",
              true, "1.2.4", "https://orvik.example/notas-versi\xc3\xb3n" },
            { "an escaped member name", R"({"trev\u0061nta":{"v\u0065rsion":"1.2.5"}})", true, "1.2.5" },
            { "a version of 64 characters", feedBody (dottedVersion (64)), true, dottedVersion (64) },
            { "32 levels in all", feedBody ("1.2.6", R"(,"x":)" + nested ("[", "]", 29, R"({"a":1})")), true, "1.2.6" },
            { "numbers of every form", feedBody ("1.2.7", R"(,"n":[0,-0,10,0.5,-0.0e0,1E5,1e+5,1e-5,123456789012345678901234567890])"), true, "1.2.7" },
            { "an empty product", R"({"trevanta":{}})", true, "" },
            { "members of other names twice", R"({"a":1,"a":2,"trevanta":{"b":1,"b":2,"version":"1.2.8"}})", true, "1.2.8" },
            { "a body of exactly 64 KiB", [] {
                  // A lambda called on the spot, since the padding depends on the size of the feed
                  // itself. Spaces fill it up to 65,536 bytes, and as white space they may follow
                  // the top object. The feed must be shorter than that, or the unsigned
                  // subtraction would wrap to a huge count.
                  auto body = feedBody ("1.2.9");
                  return body + std::string ((size_t) 64 * 1024 - body.size(), ' ');
              }(), true, "1.2.9" },
        };
    }
}
