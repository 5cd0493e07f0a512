/*
 * Reads a patch file from disk and returns the Patch it holds, refusing any path that is missing,
 * is not a regular file, is over 1 << 20 (1,048,576) bytes, cannot be read, or has no line naming
 * a patch field. The set of field names is built by serializing a default Patch once, so the check
 * always follows the keys Patch::serialize writes. Patch::deserialize sees the text only after
 * every check has passed.
 */
#include "PatchFile.h"

#include "kivo/cli/Commands.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace kivo::tool
{

namespace
{

// Patch text is a few kilobytes; anything far larger is some other file.
constexpr std::uintmax_t maxPatchFileBytes = 1 << 20;

/** The keys patch text can hold: exactly those the writer emits. */
const std::set<std::string>& patchKeys()
{
    // Built on the first call only: each line of a default patch's text is kept up to its '=', and
    // a line with no '=' is kept whole.
    static const std::set<std::string> keys = []
    {
        std::set<std::string> all;
        std::istringstream lines (Patch().serialize());
        for (std::string line; std::getline (lines, line);)
            all.insert (line.substr (0, line.find ('=')));
        return all;
    }();
    return keys;
}

bool namesAField (const std::string& text)
{
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
    {
        const auto equals = line.find ('=');
        // A line counts only when it has an '=' and the text before it is a known key; a line
        // holding just a key name does not count.
        if (equals != std::string::npos && patchKeys().count (line.substr (0, equals)) > 0)
            return true;
    }
    return false;
}

} // namespace

Patch readPatchFile (const std::string& path)
{
    std::error_code error;
    // The error_code overloads keep filesystem failures from throwing; a path that cannot be
    // examined is reported as not a file or as no such file.
    if (! std::filesystem::is_regular_file (path, error))
        throw ioError ("cannot read the patch file '" + path + "': "
                       + (std::filesystem::exists (path, error) ? "not a file" : "no such file"));
    if (std::filesystem::file_size (path, error) > maxPatchFileBytes)
        throw usageError ("'" + path + "' is too large to be a patch file");

    std::ifstream file (path, std::ios::binary);
    const std::string text { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    // Reading to the end sets eof, so only a failure without eof is treated as an I/O error.
    if (! file.good() && ! file.eof())
        throw ioError ("cannot read the patch file '" + path + "'");
    // Patch::deserialize skips lines it does not know, so this check is what stops unrelated text
    // from being read as the default patch.
    if (! namesAField (text))
        throw usageError ("'" + path + "' is not patch text: no line names a patch field (expected lines like "
                          "cutoff=1000)");
    return Patch::deserialize (text);
}

} // namespace kivo::tool
