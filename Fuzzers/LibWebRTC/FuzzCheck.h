#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the run, which the fuzzing driver reports with its input.
inline void fuzz_check(bool condition, char const* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
