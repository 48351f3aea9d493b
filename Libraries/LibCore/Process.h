#pragma once

#include <AK/ErrorOr.h>

// Helpers for attaching a debugger to a service at start-up.
namespace Core::Process {

constexpr char const* WAIT_FOR_DEBUGGER_OPTION_NAME = "wait-for-debugger";
constexpr char const* WAIT_FOR_DEBUGGER_OPTION_HELP = "Wait for debugger";

// Whether a tracer is attached, from the TracerPid line of the process status.
ErrorOr<bool> is_being_debugged();

// Sleeps until a tracer is attached. When the status cannot be read it says
// so in the debug log and returns, so start-up goes on without a debugger.
void wait_for_debugger();

}
