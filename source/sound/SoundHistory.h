#pragma once

#include "Companion.h"

#include "engine/Patch.h"
#include "patterns/Melody.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kivo
{

/** The sounds an instance has had, oldest first, and which of them is current: what Undo and Redo walk.
    A step holds what rebuilds a sound (patch, melody, kit values), never rendered audio, so a project
    can keep the whole history in its saved state. Plain data: the owner serialises access. */
class SoundHistory
{
public:
    /** How many steps back Undo can go. */
    static constexpr std::size_t maxSteps = 32;

    struct Step
    {
        Patch patch;
        Melody melody;
        KitValues kit;

        bool operator== (const Step&) const = default;
    };

    /** A new sound became current: the steps that Redo would have brought back are dropped, then the
        oldest beyond `maxSteps` back. */
    void commit (Step step);

    /** Moves back one step and returns the step now current; empty at the start of the history. */
    std::optional<Step> undo();
    /** Moves forward one step and returns the step now current; empty at its end. */
    std::optional<Step> redo();

    const Step* current() const { return steps.empty() ? nullptr : &steps[position]; }
    const std::vector<Step>& all() const { return steps; }
    std::size_t currentIndex() const { return position; }

    /** Replaces the history with saved steps; a position outside them selects the last one, and only
        the newest `maxSteps` + 1 steps are kept. */
    void assign (std::vector<Step> saved, std::size_t current);

private:
    std::vector<Step> steps;
    std::size_t position = 0;
};

} // namespace kivo
