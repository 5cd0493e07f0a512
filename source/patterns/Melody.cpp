#include "Melody.h"

#include "Scales.h"

namespace kivo
{

std::string Melody::keyName() const
{
    // A restored state may hold any root; the positive remainder keeps the lookup inside the table.
    const int pitchClass = ((root % 12) + 12) % 12;
    std::string text (keyNames[(std::size_t) pitchClass]);
    text += ' ';
    text += scaleName;
    return text;
}

} // namespace kivo
