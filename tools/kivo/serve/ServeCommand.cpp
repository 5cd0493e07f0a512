#include "AccessGuard.h"
#include "PreviewCache.h"
#include "ServePage.h"
#include "SoundApi.h"
#include "SoundFolders.h"
#include "BrowserJobs.h"

#include "kivo/cli/Commands.h"
#include "kivo/cli/Interrupt.h"
#include "kivo/cli/Options.h"
#include "kivo/files/IdentityLink.h"

#include "library/SoundLibrary.h"

#include <CLI/CLI.hpp>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <thread>

namespace kivo::tool
{

namespace
{

namespace fs = std::filesystem;

/** How often the waiting main thread looks for Ctrl-C. */
constexpr auto interruptPoll = std::chrono::milliseconds (100);
/** Bodies of the API's requests are a note at most. */
constexpr std::size_t maxBodyBytes = 64 * 1024;

void answer (httplib::Response& response, const ApiAnswer& api)
{
    response.status = api.status;
    // A note may hold bytes that are no UTF-8: they reach the page as U+FFFD.
    response.set_content (api.body.dump (-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

std::string contentTypeOf (const fs::path& file)
{
    const auto extension = file.extension().string();
    if (extension == ".wav")
        return "audio/wav";
    if (extension == ".mid")
        return "audio/midi";
    if (extension == ".png")
        return "image/png";
    // Any other extension, .txt included, is served as UTF-8 text.
    return "text/plain; charset=utf-8";
}

std::string fileBytes (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    // The whole file is read into memory before it is answered.
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

/** The whole server: its routes over the library, the sound folders and the jobs. */
struct Browser
{
    // folders must be built first, since previews and jobs keep a reference to it; the members'
    // declaration order gives this.
    Browser (const fs::path& folder, const InterruptWatch& watch, std::optional<UserKey> key)
        : folders (folder, std::move (key)), previews (folders), jobs (folders, watch), page (servePage())
    {
    }

    void route (httplib::Server& server, const AccessGuard& guard)
    {
        // The library's path is copied into the lambdas that need it; each route opens the library
        // itself.
        const auto library = SoundLibrary::defaultFile();
        // A larger body never reaches a route; the error handler answers it with 413.
        server.set_payload_max_length (maxBodyBytes);
        server.set_default_headers ({
            { "Cache-Control", "no-store" },
            { "X-Content-Type-Options", "nosniff" },
            { "Referrer-Policy", "no-referrer" },
            { "X-Frame-Options", "DENY" },
            { "Content-Security-Policy", "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                         "img-src 'self' data:; frame-ancestors 'none'" },
        });
        // The token may come in the X-Kivo-Token header or in the ?token= query parameter, and the
        // header wins when both are present. A refused request is marked handled, so no route
        // runs.
        server.set_pre_routing_handler ([&guard] (const httplib::Request& request, httplib::Response& response)
        {
            RequestSender sender { request.method, request.get_header_value ("Host"), request.get_header_value ("Origin"),
                                   request.has_header ("X-Kivo-Token") ? request.get_header_value ("X-Kivo-Token")
                                                                       : request.get_param_value ("token") };
            if (const auto refusal = guard.check (sender))
            {
                answer (response, apiError (refusal->status, refusal->message));
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.set_exception_handler ([] (const httplib::Request&, httplib::Response& response, std::exception_ptr thrown)
        {
            std::string message = "the server failed";
            try
            {
                // Rethrowing is the only way to reach the message of an exception_ptr; anything
                // that is not a std::exception keeps the generic message.
                std::rethrow_exception (thrown);
            }
            catch (const std::exception& e)
            {
                message = e.what();
            }
            catch (...)
            {
            }
            answer (response, apiError (500, message));
        });
        server.set_error_handler ([] (const httplib::Request& request, httplib::Response& response)
        {
            // A body that is already set means a route has answered with its own JSON error, which
            // is kept as it is.
            if (! response.body.empty())
                return;
            const auto why = response.status == 404 ? "no such page: " + request.path
                           : response.status == 413 ? std::string ("the request is larger than any change")
                                                    : "the request was not understood (HTTP " + std::to_string (response.status) + ")";
            answer (response, apiError (response.status, why));
        });

        server.Get ("/", [this] (const httplib::Request&, httplib::Response& response)
                    { response.set_content (page, "text/html; charset=utf-8"); });
        server.Get ("/api/sounds", [library] (const httplib::Request& request, httplib::Response& response)
                    { answer (response, listSounds (library, request.params)); });
        server.Post (R"(/api/sounds/([A-Za-z0-9]+))", [library] (const httplib::Request& request, httplib::Response& response)
                     { answer (response, editSound (library, request.matches[1], request.body)); });
        server.Post ("/api/jobs", [this] (const httplib::Request& request, httplib::Response& response)
        {
            try
            {
                // A malformed body throws Failure before anything is queued. 202 reports that the
                // job is accepted and will run later on the worker.
                const auto id = jobs.start (jobRequestFrom (request.body));
                answer (response, { 202, Json { { "id", id } } });
            }
            catch (const Failure& e)
            {
                answer (response, apiError (400, e.what()));
            }
        });
        // At most nine digits keep std::stoi within int: the largest is 999999999.
        server.Get (R"(/api/jobs/(\d{1,9}))", [this] (const httplib::Request& request, httplib::Response& response)
        {
            const auto state = jobs.state (std::stoi (request.matches[1]));
            answer (response, state.is_null() ? apiError (404, "no such job") : ApiAnswer { 200, state });
        });
        server.Get (R"(/api/previews/([A-Za-z0-9]+))", [this] (const httplib::Request& request, httplib::Response& response)
        {
            try
            {
                // A folder that is gone is no error: the card says it is made again when it plays.
                if (! folders.onDisk (request.matches[1]))
                    answer (response, { 200, Json { { "on_disk", false } } });
                else
                    answer (response, { 200, previewJson (*previews.facts (request.matches[1], false)) });
            }
            catch (const FileRefusal& e)
            {
                answer (response, apiError (e.status, e.what()));
            }
        });
        server.Get (R"(/pictures/([A-Za-z0-9]+)/(waveform|spectrogram)\.png)",
                    [this] (const httplib::Request& request, httplib::Response& response)
        {
            try
            {
                // Pictures never make a folder again, so a missing one surfaces as the FileRefusal
                // that folders.file throws.
                const auto facts = previews.facts (request.matches[1], false);
                const auto& png = request.matches[2] == "waveform" ? facts->waveform : facts->spectrogram;
                response.set_content (std::string (png.begin(), png.end()), "image/png");
            }
            catch (const FileRefusal& e)
            {
                answer (response, apiError (e.status, e.what()));
            }
        });
        server.Get (R"(/previews/([A-Za-z0-9]+)\.opus)", [this] (const httplib::Request& request, httplib::Response& response)
        {
            try
            {
                // Playing is the one request that asks for a missing folder to be made again.
                const auto facts = previews.facts (request.matches[1], true);
                // An encoder failure is cached as empty Opus bytes, so every later request for
                // that sound also answers 500.
                if (facts->opus.empty())
                    throw FileRefusal (500, "the preview of " + std::string (request.matches[1]) + " could not be encoded");
                // Ranges let the player read the length off the file's end and seek without the whole.
                response.set_header ("Accept-Ranges", "bytes");
                response.set_content (std::string (facts->opus.begin(), facts->opus.end()), "audio/ogg");
            }
            catch (const FileRefusal& e)
            {
                answer (response, apiError (e.status, e.what()));
            }
        });
        // Everything under /files/ is looked up by code and file name, never as a path: whatever the
        // address holds (.., %2e%2e, a link) leads nowhere else.
        server.Get (R"(/files/(.*))", [this] (const httplib::Request& request, httplib::Response& response)
        {
            const std::string rest = request.matches[1];
            // Splits at the first slash: "AB12/patch.txt" gives the code "AB12" and the name
            // "patch.txt". A name that holds further slashes goes to folders.file as it is.
            const auto slash = rest.find ('/');
            try
            {
                if (slash == std::string::npos)
                    throw FileRefusal (400, "a file is asked for as /files/CODE/NAME");
                const auto file = folders.file (rest.substr (0, slash), rest.substr (slash + 1));
                response.set_header ("Accept-Ranges", "bytes");
                response.set_content (fileBytes (file), contentTypeOf (file));
            }
            catch (const FileRefusal& e)
            {
                answer (response, apiError (e.status, e.what()));
            }
        });
    }

    SoundFolders folders;
    PreviewCache previews;
    BrowserJobs jobs;
    std::string page;
};

void serve (Console& console, const std::string& folder)
{
    InterruptWatch watch;
    // The indexes the list walks, added once to a library there is; none is made here (the first sound
    // made makes it, and a list of a small library needs no index).
    std::error_code error;
    // The error_code overload does not throw, and a failed check counts as no library.
    if (fs::exists (SoundLibrary::defaultFile(), error))
    {
        SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::write);
        if (! library.status().ok())
            console.err << "kivo: warning: " << library.status().message << "\n";
        else if (! library.addBrowsingIndexes())
            console.err << "kivo: warning: the sound library '" << library.file().string()
                        << "' could not take the indexes of the list; the list works, more slowly\n";
    }
    std::optional<UserKey> key;
    try
    {
        // When no key is stored, key stays empty and the server still runs.
        key = storedKey ("");
    }
    catch (const Failure&)
    {
        // No key yet: the first New Sounds makes one; missing folders of old sounds cannot be rebuilt.
    }

    httplib::Server server;
    // Passing the host binds to that address only, and the port the system chose comes back; zero
    // or less means the bind failed.
    const int port = server.bind_to_any_port (serveHost);
    if (port <= 0)
        throw ioError (std::string ("cannot listen on ") + serveHost + ": no free port");
    // The guard needs the real port for its Host and Origin tests, so it can only be built after
    // binding.
    const AccessGuard guard (port);
    Browser browser (folder, watch, key);
    browser.route (server, guard);

    // The address is printed and flushed before listening starts, so the user sees it at once.
    console.out << "kivo serve: " << guard.address() << "\n"
                << "serving the sound library " << SoundLibrary::defaultFile().string() << " and the sound folders in "
                << fs::absolute (folder).lexically_normal().string() << "/; Ctrl-C stops\n";
    console.out.flush();
    std::thread listening ([&server] { server.listen_after_bind(); });
    // The listener must be running before it is stopped, or the stop would be missed.
    while (! server.is_running() && ! watch.interrupted())
        std::this_thread::sleep_for (interruptPoll);
    // Ends on Ctrl-C, or when the listener stops by itself.
    while (server.is_running() && ! watch.interrupted())
        std::this_thread::sleep_for (interruptPoll);
    // After the join, browser goes out of scope before server, and its jobs' destructor waits for
    // any job still at work.
    server.stop();
    listening.join();
    console.out << "kivo serve: stopped\n";
}

} // namespace

void addServeCommand (CLI::App& app, Console& console)
{
    auto* command = app.add_subcommand ("serve", "Browse, play, star, note and vary your library's sounds in a web browser");
    // The option writes into the shared string when the command line is parsed, and the callback
    // reads it later, so it must outlive this function.
    auto folder = std::make_shared<std::string> (defaultSoundFolder);
    command->add_option ("FOLDER", *folder, "The folder of sound folders: sounds are played from here, made again here if gone, "
                                            "and new sounds written here")
        ->capture_default_str()
        ->check (outputPath());
    command->footer ("\nListens on 127.0.0.1 only, on a free port, and prints the address to open, with a secret token\n"
                     "every request must carry. Nothing opens by itself; Ctrl-C stops the server.\n"
                     "Examples:\n  kivo serve\n  kivo serve ~/sounds\n");
    // console is captured by reference and must outlive the parse that runs this callback.
    command->callback ([&console, folder] { serve (console, *folder); });
}

} // namespace kivo::tool
