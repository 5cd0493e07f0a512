#include "Progress.h"

#include <ostream>

namespace kivo::tool
{

namespace
{
constexpr const char* clearLine = "\r\033[K";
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

} // namespace kivo::tool
