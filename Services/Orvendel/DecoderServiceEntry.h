#pragma once

#include <AK/ErrorOr.h>
#include <LibMain/Main.h>

namespace Orvendel {

// Starts the video decoding service and serves its one client until either
// of its connections ends; the value is the exit status.
ErrorOr<int> decoder_service_entry(MainArguments);

}
