#pragma once

// The ASCII tests that the literal searches and the drivers share.

#include <cstdint>

namespace regex::vm {

inline std::uint32_t fold_ascii(std::uint32_t unit) { return unit >= 'A' && unit <= 'Z' ? unit + 32 : unit; }

inline bool is_ascii_word(std::uint32_t unit)
{
    return (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || unit == '_';
}

}
