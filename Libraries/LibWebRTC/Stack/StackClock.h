#pragma once

#include <chrono>
#include <cstdint>

namespace webrtc::stack {

// Wall-clock time as statistics give it: seconds since the Unix epoch.
inline double seconds_since_epoch()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Microseconds on the steady clock, for intervals (arrivals, report delays).
inline std::int64_t steady_microseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}
