#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

/** Time this thread spent on the processor: the figure "on one core" means, whatever else the machine
    runs at the same time. */
inline double threadMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
}

/** The q-quantile (0..1) of the values, the nearest one. */
inline double percentile (std::vector<double> v, double q)
{
    std::sort (v.begin(), v.end());
    return v[(std::size_t) (q * (double) (v.size() - 1) + 0.5)];
}
