/*
 * Decides whether an HTTP request to the local server may go on. It draws a 128-bit token from
 * getrandom and writes it as 32 hex digits, which the printed address carries as its query
 * parameter. For each request, check tests the Host header, then the token, then, for any method
 * but GET or HEAD, the Origin header, and answers with the first test that fails.
 */
#include "AccessGuard.h"

#include "kivo/cli/Commands.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kivo::tool
{

namespace
{

/** 128 bits: no guess in any number of requests a machine can answer finds it. */
constexpr std::size_t tokenBytes = 16;

std::string randomToken()
{
    std::array<std::uint8_t, tokenBytes> bytes {};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop goes on from where the last call
    // stopped until all 16 are filled, and a call cut short by a signal (EINTR) is simply tried
    // again.
    while (filled < bytes.size())
    {
        const auto got = ::getrandom (bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ioError (std::string ("cannot draw the browser's secret token: ") + std::strerror (errno));
        filled += (std::size_t) got;
    }
    // Each byte becomes two lowercase hex digits, so the token is always 32 characters long: the
    // byte 0x0a gives "0a", 0xff gives "ff".
    std::string token;
    for (const auto byte : bytes)
    {
        // Room for two digits and the terminator snprintf writes.
        char hex[3];
        std::snprintf (hex, sizeof (hex), "%02x", (unsigned) byte);
        token += hex;
    }
    return token;
}

/** Compares every byte whatever the first difference, so the time an answer takes tells nothing of
    how much of a guessed token was right. */
bool sameSecret (const std::string& a, const std::string& b)
{
    // Only a difference in length can end the comparison early, and every token drawn here has the
    // same 32 characters.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char) (a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

bool onlyReads (const std::string& method)
{
    return method == "GET" || method == "HEAD";
}

AccessGuard::AccessGuard (int listeningPort) : AccessGuard (listeningPort, randomToken()) {}

AccessGuard::AccessGuard (int listeningPort, std::string token) : port (listeningPort), secret (std::move (token)) {}

std::string AccessGuard::origin() const
{
    return std::string ("http://") + serveHost + ":" + std::to_string (port);
}

std::string AccessGuard::address() const
{
    return origin() + "/?token=" + secret;
}

std::optional<Refusal> AccessGuard::check (const RequestSender& sender) const
{
    const auto host = std::string (serveHost) + ":" + std::to_string (port);
    if (sender.host != host)
        return Refusal { 403, "this server answers only requests to " + host };
    // An empty secret refuses every request, so it can never match a request that carries no token
    // at all.
    if (secret.empty() || ! sameSecret (sender.token, secret))
        return Refusal { 403, "the request lacks the token of the address kivo serve printed" };
    // A changing request with no Origin header has an empty origin, which never equals origin(),
    // so it is refused too.
    if (! onlyReads (sender.method) && sender.origin != origin())
        return Refusal { 403, "a change is taken only from the page of " + origin() };
    return std::nullopt;
}

} // namespace kivo::tool
