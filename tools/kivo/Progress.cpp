/*
 * Shows progress on the error stream. On an interactive console one line is redrawn in place with
 * a carriage return and erase-to-end, and clear or the destructor wipes it. Otherwise show prints
 * nothing and count prints a plain line for each step that names what it did.
 */
#include "Progress.h"

#include <ostream>
#include <string>

namespace kivo::tool
{

namespace
{
constexpr const char* clearLine = "\r\033[K";
/** Wide enough to move visibly with every sound of a hundred, narrow enough for an 80-column terminal. */
constexpr int barWidth = 30;
}

Progress::~Progress()
{
    clear();
}

void Progress::clear()
{
    if (shown)
        console.err << clearLine << std::flush;
    shown = false;
}

void Progress::show (const std::string& what)
{
    if (! console.interactive)
        return;
    console.err << clearLine << "kivo: " << what << "..." << std::flush;
    shown = true;
}

void Progress::count (int done, int total, const std::string& what)
{
    if (! console.interactive)
    {
        if (! what.empty())
            console.err << "kivo: " << done << "/" << total << " " << what << "\n" << std::flush;
        return;
    }
    // A total of 0 shows a full bar; 25 of 100 fills 7 of 30 cells, since integer division rounds
    // down.
    const int filled = total > 0 ? done * barWidth / total : barWidth;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (std::chrono::steady_clock::now() - started).count();
    // Elapsed time prints as minutes:seconds with padded seconds, so 65 s shows as 1:05.
    console.err << clearLine << "kivo: [" << std::string ((std::size_t) filled, '#')
                << std::string ((std::size_t) (barWidth - filled), '-') << "] " << done << "/" << total << "  "
                << seconds / 60 << ":" << (seconds % 60 < 10 ? "0" : "") << seconds % 60 << std::flush;
    shown = true;
}

} // namespace kivo::tool
