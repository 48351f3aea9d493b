#pragma once

#include <cstdint>
#include <optional>

namespace ak {

// The lowest address of the calling thread's stack, when the system tells;
// asked once per thread.
std::optional<std::uintptr_t> thread_stack_lowest_address();

}
