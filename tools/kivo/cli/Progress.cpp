/*
 * Draws the status line on the error stream: a plain message, or a bar with a count and elapsed
 * time, each drawn over the last after a carriage return and erase. Off a terminal, messages are
 * dropped and each count with a label becomes its own line. Clearing, also done on destruction,
 * wipes whatever was drawn.
 */
#include "Progress.h"

#include <ostream>
#include <string>

namespace kivo::tool
{

namespace
{
// Carriage return, then the terminal's erase to the end of the line.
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
    // Forgetting the drawn bar makes the next count redraw even an identical bar.
    shown = false;
    drawn.clear();
}

void Progress::show (const std::string& what)
{
    if (! console.interactive)
        return;
    console.err << clearLine << "kivo: " << what << "..." << std::flush;
    shown = true;
    drawn.clear();
}

void Progress::count (int done, int total, const std::string& what)
{
    if (! console.interactive)
    {
        if (! what.empty())
            console.err << "kivo: " << done << "/" << total << " " << what << "\n" << std::flush;
        return;
    }
    // 50 of 100 fills 50 × 30 / 100 = 15 cells; a total of zero shows the bar full.
    const int filled = total > 0 ? done * barWidth / total : barWidth;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (std::chrono::steady_clock::now() - started).count();
    auto bar = "kivo: [" + std::string ((std::size_t) filled, '#') + std::string ((std::size_t) (barWidth - filled), '-')
             + "] " + std::to_string (done) + "/" + std::to_string (total) + "  " + std::to_string (seconds / 60) + ":"
             + (seconds % 60 < 10 ? "0" : "") + std::to_string (seconds % 60);
    // Unchanged text is not redrawn, so frequent calls within the same second cost no output.
    if (shown && bar == drawn)
        return;
    console.err << clearLine << bar << std::flush;
    drawn = std::move (bar);
    shown = true;
}

} // namespace kivo::tool
