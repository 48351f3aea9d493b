#pragma once

#include <AK/SecondHalf/Result.h>

namespace wire {

// A value or the error of a failed codec operation: the codec never ends
// the process or logs on malformed input.
using ak::Result;

}

// Returns the error from the enclosing function, or yields the value.
#define WIRE_TRY(...) AK_RESULT_TRY(__VA_ARGS__)
