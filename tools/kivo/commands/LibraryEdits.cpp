/*
 * Registers the star, unstar and note subcommands. Each one passes the typed code through
 * soundCode, then hands editSound a lambda that changes one row of the sound library at its
 * default file, opened for writing. A library file that does not exist is refused as a usage error
 * and is not created. A false return from the change becomes a usage error naming the code, and a
 * LibraryError thrown by the change becomes an I/O error.
 */
#include "kivo/cli/Commands.h"
#include "kivo/cli/Options.h"

#include "library/SoundLibrary.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace kivo::tool
{

namespace
{

namespace fs = std::filesystem;

/** The library for a star or a note: one that does not exist holds no sound to change, and is not made. */
SoundLibrary editableLibrary (const std::string& code)
{
    const auto file = SoundLibrary::defaultFile();
    std::error_code error;
    // The error_code overload does not throw: when the check itself fails it returns false, and
    // the command then reports an empty library.
    if (! fs::exists (file, error))
        throw usageError ("no sound " + code + " in the sound library '" + file.string() + "' (it has no sounds yet)");
    return SoundLibrary (file, SoundLibrary::Access::write);
}

/** Changes the row of the sound `code` through `change`, which returns false when the library has no such
    row; what the library cannot do is an I/O error. */
void editSound (const std::string& code, const std::function<bool (SoundLibrary&, const std::string&)>& change)
{
    // Opened outside the try, so the usage error for a missing library file passes up unchanged;
    // only a LibraryError thrown inside the try is turned into an I/O error.
    auto library = editableLibrary (code);
    try
    {
        // A false return means the library holds no row with this code.
        if (! change (library, code))
            throw usageError ("no sound " + code + " in the sound library '" + library.file().string() + "'");
    }
    catch (const LibraryError& e)
    {
        throw ioError (e.what());
    }
}

// `name` serves as both the subcommand word and the stem of the confirmation, so "star" prints
// "starred" and "unstar" prints "unstarred". The callback keeps the pointer, and both callers pass
// string literals.
void addStarCommand (CLI::App& app, Console& console, const char* name, bool starred)
{
    auto* command = app.add_subcommand (name, starred ? "Star a sound in the library" : "Take the star off a sound");
    // Held in a shared_ptr because the callback runs after this function returns, when a local
    // string would be gone.
    auto code = std::make_shared<std::string>();
    command->add_option ("CODE", *code, "The sound code, for example AB23CDE45")->required();
    command->footer (std::string ("\nExample:\n  kivo ") + name + " AB23CDE45\n");
    command->callback ([&console, code, starred, name]
    {
        const auto sound = soundCode (*code);
        editSound (sound, [starred] (SoundLibrary& library, const std::string& sound) { return library.setStarred (sound, starred); });
        console.out << name << "red " << sound << "\n";
    });
}

} // namespace

void addLibraryEditCommands (CLI::App& app, Console& console)
{
    addStarCommand (app, console, "star", true);
    addStarCommand (app, console, "unstar", false);

    auto* note = app.add_subcommand ("note", "Write a note to a sound in the library (an empty text clears it)");
    auto code = std::make_shared<std::string>();
    auto text = std::make_shared<std::string>();
    note->add_option ("CODE", *code, "The sound code, for example AB23CDE45")->required();
    note->add_option ("NOTE", *text, "The note, in quotes when it has spaces")->required();
    note->footer ("\nExample:\n  kivo note AB23CDE45 \"for the dub track\"\n");
    note->callback ([&console, code, text]
    {
        const auto sound = soundCode (*code);
        // Checked before the library is opened, so an over-long note touches nothing; the limit
        // counts bytes, not characters, and a note of exactly maxNoteBytes passes.
        if (text->size() > maxNoteBytes)
            throw usageError ("a note holds at most " + std::to_string (maxNoteBytes) + " bytes");
        editSound (sound, [text] (SoundLibrary& library, const std::string& sound) { return library.setNote (sound, *text); });
        // An empty text is still written through setNote; only the message differs.
        console.out << (text->empty() ? "note of " + sound + " cleared" : "note of " + sound + " saved") << "\n";
    });
}


} // namespace kivo::tool
