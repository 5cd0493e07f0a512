#pragma once

#include <optional>
#include <string>

namespace kivo::tool
{

/** The address the browser listens on: this machine only, never a network. */
constexpr const char* serveHost = "127.0.0.1";

/** What a request shows of who sent it. */
struct RequestSender
{
    std::string method;
    /** The Host header, the Origin header (empty when absent) and the token the request carries. */
    std::string host, origin, token;
};

/** Why a request is refused, for its one line of answer. */
struct Refusal
{
    int status;
    std::string message;
};

/** Who may use the browser: only the page the user opened from the address printed.

    Every request must carry the secret token of that address, so another user of the machine, or a web
    page in the user's browser that guesses the port, reads nothing. The Host must be the server's own,
    so a name that a foreign site points at 127.0.0.1 (DNS rebinding) finds nothing. A request that
    changes something must also come from the page's own origin: a browser sends another site's form
    with that site's Origin. */
class AccessGuard
{
public:
    /** A new token from the system's random source (getrandom), for the server listening on `port`. */
    explicit AccessGuard (int port);
    /** With a known token, for tests. */
    AccessGuard (int port, std::string token);

    const std::string& token() const { return secret; }
    /** The address to open, with the token. */
    std::string address() const;
    /** The page's own origin, "http://127.0.0.1:PORT". */
    std::string origin() const;

    /** Nothing when the request may go on. */
    std::optional<Refusal> check (const RequestSender& sender) const;

private:
    int port;
    std::string secret;
};

/** Whether the method only reads (GET, HEAD). */
bool onlyReads (const std::string& method);

} // namespace kivo::tool
