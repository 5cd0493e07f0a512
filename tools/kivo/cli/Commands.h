#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>

namespace CLI
{
class App;
}

namespace kivo::tool
{

/** The streams a command reads and writes, so that tests can run commands in-process. */
struct Console
{
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    int status = 0;
    /** Whether the error stream is a terminal, where a progress line helps and cannot spoil a log. */
    bool interactive = false;
};

/** Exit statuses: bad arguments or input files are the user's to fix; I/O failures the system's. */
constexpr int usageStatus = 2;
constexpr int ioStatus = 1;

/** A command that cannot finish: `run` prints the message as one line and exits with the status.
    Commands throw it before anything is written, or clean up what they wrote first. */
struct Failure : std::runtime_error
{
    Failure (int exitStatus, const std::string& message) : std::runtime_error (message), status (exitStatus) {}
    int status;
};

inline Failure usageError (const std::string& message) { return { usageStatus, message }; }
inline Failure ioError (const std::string& message) { return { ioStatus, message }; }

/** Runs the `kivo` command line; returns the exit status (2 for usage errors, 1 for I/O errors). */
int run (int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

// Each group of commands adds its sub-commands to the application.
void addPatchCommands (CLI::App& app, Console& console);
void addGeneratorCommands (CLI::App& app, Console& console);
void addPatternCommands (CLI::App& app, Console& console);
void addSoundCommands (CLI::App& app, Console& console);
void addHistoryCommand (CLI::App& app, Console& console);
void addLibraryEditCommands (CLI::App& app, Console& console);
void addRenderCommand (CLI::App& app, Console& console);
void addGalleryCommand (CLI::App& app, Console& console);
void addServeCommand (CLI::App& app, Console& console);
void addHelpCommand (CLI::App& app, Console& console);

} // namespace kivo::tool
