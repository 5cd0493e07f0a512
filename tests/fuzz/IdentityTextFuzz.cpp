// The identity file can be edited by hand or cut short by a full disk: any bytes must read; what was read
// must be what a save writes back; what an editor does to line ends or a byte-order mark must not change
// what is read, and a text that is not understood must say which line, in one line.
#include "FuzzCheck.h"

#include "generator/Identity.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

constexpr const char* byteOrderMark = "\xEF\xBB\xBF";

std::string withLineFeeds (const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (! (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            result += text[i];
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    std::string problem;
    const auto identity = kivo::Identity::fromText (text, &problem);

    std::string writtenProblem;
    const auto again = kivo::Identity::fromText (identity.toText(), &writtenProblem);
    KIVO_FUZZ_CHECK (writtenProblem.empty());
    KIVO_FUZZ_CHECK (again == identity);
    KIVO_FUZZ_CHECK (identity.sounds >= 0 && identity.melodies >= 0 && identity.grooves >= 0);

    if (! problem.empty())
        KIVO_FUZZ_CHECK (problem.rfind ("line ", 0) == 0 && problem.find_first_of ("\r\n") == std::string::npos);

    const auto sameReading = [&identity, &problem] (const std::string& variant)
    {
        std::string variantProblem;
        const auto read = kivo::Identity::fromText (variant, &variantProblem);
        return read == identity && variantProblem.empty() == problem.empty();
    };
    if (text.rfind (byteOrderMark, 0) != 0)
        KIVO_FUZZ_CHECK (sameReading (byteOrderMark + text));
    KIVO_FUZZ_CHECK (sameReading (withLineFeeds (text)));
    return 0;
}
