#pragma once

#include <chrono>

namespace webrtc::stack {

// Wall-clock time as statistics give it: seconds since the Unix epoch.
inline double seconds_since_epoch()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}
