#pragma once

// Block loops of the engine are written as selects (clamps, folds, wraps). GCC forms vector code from
// them only when it may ignore floating-point trap flags; nothing in the engine reads those flags, so
// the values computed are identical either way. Include this first in a file with such loops.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC optimize ("no-trapping-math")
#endif
