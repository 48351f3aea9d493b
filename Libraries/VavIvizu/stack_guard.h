#pragma once

// Patterns are untrusted, and the parser, the compiler and the analyses
// recurse as deep as a pattern nests: each of them stops with "pattern is
// nested too deeply" while 64 KiB of the thread's stack still remain.

#include <AK/SecondHalf/ThreadStack.h>
#include <cstdint>
#include <limits>
#include <optional>

namespace regex {

class StackGuard {
public:
    static constexpr std::uintptr_t reserve = 64 * 1024;

    StackGuard()
    {
        if (auto const lowest = ak::thread_stack_lowest_address()) {
            m_limit = *lowest > std::numeric_limits<std::uintptr_t>::max() - reserve ? std::numeric_limits<std::uintptr_t>::max()
                                                                                     : *lowest + reserve;
        }
    }

    // Where the thread's stack bounds are unknown, there is no check.
    bool is_nearly_exhausted() const
    {
        return m_limit && reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < *m_limit;
    }

private:
    std::optional<std::uintptr_t> m_limit;
};

}
