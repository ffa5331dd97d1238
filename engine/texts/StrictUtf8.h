#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trevanta
{
    /** True when the bytes are well-formed UTF-8 in the strict sense: no overlong forms
        (C0 80, E0 80 80, ...), no surrogates (ED A0 80 ... ED BF BF), nothing above
        U+10FFFF, no stray continuation byte and no sequence cut short by the end.
        A zero byte inside is allowed (it is U+0000); callers that need C strings check
        for it themselves.

        JUCE's own UTF-8 reading steps past the end on a bad lead byte and accepts overlong
        forms and surrogates, so text from outside the program passes here before it becomes
        a juce::String. */
    bool isStrictUtf8 (const char* bytes, size_t size) noexcept;

    /** The text of the bytes when they are strict UTF-8 with no zero byte inside;
        nothing otherwise. */
    std::optional<juce::String> stringFromStrictUtf8 (const char* bytes, size_t size);

    /** Appends the strict UTF-8 form of one Unicode scalar value (U+0000..U+10FFFF without
        the surrogates; the caller has checked that it is one) to out. */
    void appendUtf8 (std::string& out, juce::uint32 codePoint);

    /** The bytes without the ASCII white space (blank, tab, line feed, vertical tab, form
        feed, carriage return) at both ends. */
    std::string_view trimAsciiSpace (std::string_view bytes) noexcept;

    /** The text's bytes up to its end, as trimAsciiSpace leaves them. Read as bytes, so that
        no text function of JUCE's runs on them: safe also on a juce::String that holds bytes
        nobody checked. */
    std::string_view trimmedAsciiBytes (const juce::String& text) noexcept;
}
