#pragma once

#include <AK/ErrorOr.h>
#include <LibMain/Main.h>

namespace Quarrow {

// Prints the machine's description as one JSON object on standard output,
// without a trailing newline, and returns 0.
ErrorOr<int> probe_entry(MainArguments);

}
