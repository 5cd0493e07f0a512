#pragma once

#include <cstdio>
#include <cstdlib>

/** A property the fuzzer must never break: print what broke and abort, so libFuzzer keeps the input.
    (assert() would vanish in a release build.) */
#define KIVO_FUZZ_CHECK(condition)                                                                  \
    do                                                                                              \
    {                                                                                               \
        if (! (condition))                                                                          \
        {                                                                                           \
            std::fprintf (stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)
