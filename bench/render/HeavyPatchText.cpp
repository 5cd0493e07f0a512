// Prints the heavy patch as a patch file, for timing `kivo render` with the sound the engine and LV2
// benchmarks time (bench/render).

#include "../HeavyPatch.h"

#include <cstdio>

int main()
{
    return std::fputs (kivo::bench::heavyPatch().serialize().c_str(), stdout) < 0 ? 1 : 0;
}
