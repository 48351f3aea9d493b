#pragma once

// The strings of a property of strings as the Unicode service lists them:
// one word list holding their count, then each string's length and code
// points.

#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <cstdint>

namespace regex::compiler {

struct PropertyString {
    std::size_t offset{0}; // of the first code point in the word list
    std::uint32_t length{0};
};

// The strings in the service's order; a list cut short ends early.
ak::Vector<PropertyString> split_property_strings(ak::Vector<std::uint32_t> const& words);

}
