#pragma once

namespace AK::Detail {

// Set while the panic path captures a backtrace for the frame hook only.
bool in_panic_backtrace();

}
