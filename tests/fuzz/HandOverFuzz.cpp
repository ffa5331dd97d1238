// libFuzzer target: arbitrary bytes as the payload of a hand-over message from a later start,
// and as an argument vector (split at zero bytes) through the entry's filter, the framework's
// making of text and the choice of the set to open.

#include "app/CommandLine.h"
#include "app/InstanceHandOver.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);

    // As a payload: what is taken must be sent again as the very same bytes.
    if (const auto parameters = trevanta::decodeHandOverPayload (bytes, size))
    {
        const auto again = trevanta::encodeHandOverMessage (*parameters);
        if (again.getSize() != size + 4 || (size > 0 && std::memcmp (static_cast<const char*> (again.getData()) + 4, bytes, size) != 0))
            std::abort();
        trevanta::findSetFileToOpen (*parameters);
    }

    // As the program's arguments.
    std::vector<std::string> arguments (1);
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += bytes[i];
    }

    std::vector<const char*> argv { "Trevanta" };
    for (const auto& a : arguments)
        argv.push_back (a.c_str());
    argv.push_back (nullptr);

    const auto kept = trevanta::keepStrictUtf8Arguments ((int) argv.size() - 1, argv.data());
    juce::StringArray parameters;
    for (size_t i = 1; i + 1 < kept.size(); ++i)
        parameters.add (juce::String (juce::CharPointer_UTF8 (kept[i])));
    trevanta::findSetFileToOpen (parameters);
    trevanta::findSetFileToOpen (trevanta::splitCommandLine (parameters.joinIntoString (" ")));

    return 0;
}
