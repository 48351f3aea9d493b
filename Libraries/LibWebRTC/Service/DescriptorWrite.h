#pragma once

#include <string_view>

namespace webrtc {

// Writes all of the bytes, again after an interruption. What cannot be
// written is lost: diagnostics never fail their caller.
void write_all(int fd, std::string_view bytes);

}
