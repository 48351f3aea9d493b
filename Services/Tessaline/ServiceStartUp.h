#pragma once

#include <AK/ErrorOr.h>
#include <LibMain/Main.h>

namespace Tessaline {

// Starts the peer-connection service: options, crash reporting, the work
// that must come before the sandbox, the sandbox, then the service itself
// until the browser goes away. The value is the exit status.
ErrorOr<int> run_service(MainArguments);

}
