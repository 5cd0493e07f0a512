/*
 * Keeps an undo history of steps with a cursor. A commit cuts off the redo branch, appends the
 * step and drops the oldest past maxSteps + 1. Undo and redo move the cursor and return a copy of
 * the step it lands on.
 */
#include "SoundHistory.h"


namespace kivo
{

void SoundHistory::commit (Step step)
{
    // The empty check keeps begin() + position + 1 from pointing past an empty vector.
    if (! steps.empty())
        steps.erase (steps.begin() + (std::ptrdiff_t) position + 1, steps.end());
    steps.push_back (std::move (step));
    if (steps.size() > maxSteps + 1)
        steps.erase (steps.begin(), steps.end() - (std::ptrdiff_t) (maxSteps + 1));
    position = steps.size() - 1;
}

std::optional<SoundHistory::Step> SoundHistory::undo()
{
    if (steps.empty() || position == 0)
        return std::nullopt;
    return steps[--position];
}

std::optional<SoundHistory::Step> SoundHistory::redo()
{
    if (position + 1 >= steps.size())
        return std::nullopt;
    return steps[++position];
}

void SoundHistory::assign (std::vector<Step> saved, std::size_t current)
{
    steps = std::move (saved);
    position = current < steps.size() ? current : (steps.empty() ? 0 : steps.size() - 1);
    if (steps.size() > maxSteps + 1)
    {
        const auto dropped = steps.size() - (maxSteps + 1);
        steps.erase (steps.begin(), steps.begin() + (std::ptrdiff_t) dropped);
        // A cursor among the dropped steps lands on the oldest one kept, index 0.
        position = position >= dropped ? position - dropped : 0;
    }
}

} // namespace kivo
