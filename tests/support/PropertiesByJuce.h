#pragma once

// The entries that JUCE's own properties file takes from a settings text: the reference that
// the program's own check of settings files is held to.

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace trevanta::testing
{
    inline std::vector<std::pair<juce::String, juce::String>> propertiesReadByJuce (std::string bytes)
    {
        if (bytes.rfind ("\xEF\xBB\xBF", 0) == 0)
            bytes.erase (0, 3);

        std::vector<std::pair<juce::String, juce::String>> entries;
        const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        if (auto xml = juce::parseXMLIfTagMatches (text, "PROPERTIES"))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (const auto name = e->getStringAttribute ("name"); name.isNotEmpty())
                    entries.emplace_back (name, e->getFirstChildElement() != nullptr
                                                    ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                    : e->getStringAttribute ("val"));
        return entries;
    }
}
