#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kivo
{

/** The two circular lines, one a channel, that a stereo delay (the chorus, the echo) writes into at
    the same place and taps behind it. */
struct StereoLine
{
    std::vector<float> left, right;
    /** Where the next sample goes, in both lines. */
    int write = 0;

    /** `length` silent samples a channel, written from the start; allocates. */
    void resize (std::size_t length)
    {
        left.assign (length, 0.0f);
        right.assign (length, 0.0f);
        write = 0;
    }

    /** Silent again, written from the start, without reallocating. */
    void clear()
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        write = 0;
    }

    int length() const { return (int) left.size(); }
    std::size_t heapBytes() const { return (left.capacity() + right.capacity()) * sizeof (float); }
};

} // namespace kivo
