#pragma once

#include "SoundLibrary.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kivo
{

/** The orders a browser lists sounds in; each has an index of its own, so a page of the list reads
    only the rows it shows, whatever the filters. */
enum class SoundOrder
{
    time,
    code,
    loudness,
    tempo
};

/** One page of a browser's list: `history`'s filters and more, in an order, from an offset. */
struct BrowseQuery
{
    /** Its `limit` is ignored: `count` says how many. */
    HistoryFilter filter;
    /** The key: a root from 0 (C) to 11, and a scale name as the rows hold it ("dorian"). */
    std::optional<int> root;
    std::string scale;
    /** Tempos from `slowest` to `fastest`, both included. */
    std::optional<double> slowest, fastest;
    /** Text the note holds, in any letter case of A to Z; empty for any note. */
    std::string noteText;

    SoundOrder order = SoundOrder::time;
    /** Newest, highest, loudest and fastest first unless ascending. */
    bool ascending = false;
    std::int64_t offset = 0;
    std::int64_t count = 50;
};

} // namespace kivo
