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
    if (shown)
        console.err << clearLine << std::flush;
}

void Progress::show (const std::string& what)
{
    if (! console.interactive)
        return;
    console.err << clearLine << "kivo: " << what << "..." << std::flush;
    shown = true;
}

} // namespace kivo::tool
