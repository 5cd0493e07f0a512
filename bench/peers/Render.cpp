/*
 * Drives a plug-in through the chord and measures it: untimed warm-up blocks, then the chord at
 * frame 0 of the first timed block, timed with this thread's processor clock, while peak,
 * last-second RMS and optionally the output are gathered.
 */
#include "Render.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kivo::peers
{

namespace
{
double seconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}
} // namespace

// Process time minus this thread's time is the time of every other thread; callers take
// differences between two calls.
double otherThreadsSeconds() { return seconds (CLOCK_PROCESS_CPUTIME_ID) - seconds (CLOCK_THREAD_CPUTIME_ID); }

std::vector<MidiEvent> Chord::noteOns()
{
    std::vector<MidiEvent> events;
    for (int n = 0; n < notes; ++n)
        events.push_back ({ 0, { 0x90, (std::uint8_t) (lowest + step * n), (std::uint8_t) velocity } });
    return events;
}

Rendering renderChord (Lv2Plugin& plugin, double sampleRate, int blockLength, int frames, int warmUpBlocks, bool keepOutput)
{
    for (int b = 0; b < warmUpBlocks; ++b)
        plugin.run (blockLength);

    Rendering r;
    r.audioSeconds = frames / sampleRate;
    if (keepOutput)
    {
        r.left.resize ((std::size_t) frames);
        r.right.resize ((std::size_t) frames);
    }
    const auto chord = Chord::noteOns();
    // At 48000 Hz and 960000 frames the last second starts at frame 912000; a render shorter than
    // a second measures all of it.
    const int lastSecondStart = std::max (0, frames - (int) sampleRate);
    double lastSecondSum = 0.0;

    // Taken before start so only other threads' work during the timed blocks counts.
    const double others = otherThreadsSeconds();
    const double start = seconds (CLOCK_THREAD_CPUTIME_ID);
    for (int done = 0; done < frames; done += blockLength)
    {
        const int n = std::min (blockLength, frames - done);
        if (done == 0)
            plugin.run (n, chord);
        else
            plugin.run (n);

        const float* left = plugin.output (0);
        const float* right = plugin.output (1);
        for (int i = 0; i < n; ++i)
        {
            r.peak = std::max ({ r.peak, std::abs (left[i]), std::abs (right[i]) });
            if (done + i >= lastSecondStart)
                lastSecondSum += (double) left[i] * left[i] + (double) right[i] * right[i];
        }
        if (keepOutput)
        {
            std::copy (left, left + n, r.left.begin() + done);
            std::copy (right, right + n, r.right.begin() + done);
        }
    }
    r.processorSeconds = seconds (CLOCK_THREAD_CPUTIME_ID) - start;
    r.otherThreadsSeconds = otherThreadsSeconds() - others;
    // Two channels per frame: 48000 frames give 96000 squares to average.
    r.lastSecondRms = (float) std::sqrt (lastSecondSum / (2.0 * (frames - lastSecondStart)));
    return r;
}

} // namespace kivo::peers
