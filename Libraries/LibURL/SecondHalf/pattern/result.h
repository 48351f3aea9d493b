#pragma once

// What pattern code returns: a value, or a text that tells the pattern's
// author what is wrong with it. Pattern text comes from pages, so every
// problem with it is an ordinary result, never a stop.

#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Result.h>

namespace url::pattern {

struct ErrorText {
    ak::String text;
};

template<typename T>
using Result = ak::Result<T, ErrorText>;

}
