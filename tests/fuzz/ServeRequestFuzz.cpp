// `kivo serve` reads what any program on the machine sends it once it has the token: a list's query
// (names and values, already percent-decoded) and a job's JSON body. This target gives both readers
// any bytes: the first line as a job's body, every further line as one query name=value.
#include "FuzzCheck.h"

#include "kivo/cli/Commands.h"
#include "kivo/cli/Options.h"
#include "kivo/serve/SoundApi.h"
#include "kivo/serve/BrowserJobs.h"

#include "generator/SoundCode.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto firstBreak = bytes.find ('\n');
    const auto body = bytes.substr (0, firstBreak);

    try
    {
        const auto job = kivo::tool::jobRequestFrom (body);
        // A job taken is one the recipe can run: a count in range, a parent that is a code and nothing
        // else, a category and style the recipe knows.
        KIVO_FUZZ_CHECK (job.count >= 1 && job.count <= kivo::tool::maxJobCount);
        KIVO_FUZZ_CHECK (job.parent.empty() || kivo::isSoundCode (job.parent));
        KIVO_FUZZ_CHECK (job.category >= -1 && job.category <= 3);
        KIVO_FUZZ_CHECK (job.style == "random" || (kivo::tool::parseStyle (job.style) >= 0));
    }
    catch (const kivo::tool::Failure& e)
    {
        // Refused with one line that says why.
        KIVO_FUZZ_CHECK (e.status == kivo::tool::usageStatus && *e.what() != '\0');
    }

    kivo::tool::QueryParams params;
    for (auto start = firstBreak; start != std::string::npos && start < bytes.size();)
    {
        const auto end = bytes.find ('\n', start + 1);
        const auto line = bytes.substr (start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        const auto equals = line.find ('=');
        params.emplace (line.substr (0, equals), equals == std::string::npos ? std::string() : line.substr (equals + 1));
        start = end;
    }
    try
    {
        const auto query = kivo::tool::browseQueryFrom (params);
        // A query taken asks the library for a page it can give: a count and offset in range, tempos
        // that are tempos, a key that is a key.
        KIVO_FUZZ_CHECK (query.count >= 1 && query.count <= kivo::tool::maxPageCount);
        KIVO_FUZZ_CHECK (query.offset >= 0);
        for (const auto& tempo : { query.slowest, query.fastest })
            KIVO_FUZZ_CHECK (! tempo || (std::isfinite (*tempo) && *tempo >= kivo::tool::minTempo && *tempo <= kivo::tool::maxTempo));
        KIVO_FUZZ_CHECK (! query.root || (*query.root >= 0 && *query.root < 12));
        KIVO_FUZZ_CHECK (query.root.has_value() == ! query.scale.empty());
        KIVO_FUZZ_CHECK (query.noteText.size() <= kivo::tool::maxNoteBytes);
    }
    catch (const kivo::tool::Failure& e)
    {
        KIVO_FUZZ_CHECK (e.status == kivo::tool::usageStatus && *e.what() != '\0');
    }
    return 0;
}
