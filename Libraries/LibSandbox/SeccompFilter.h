#pragma once

#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <LibSandbox/SeccompCompat.h>

namespace Sandbox {

class SeccompProgram;

// Closes the program (the debug and file-broker rules where they apply, the
// closing refusals, a final trap for everything else) and loads it for every
// thread of the process, after installing the SIGSYS handler. The caller must
// have forbidden gaining privileges before. Filters only accumulate: none is
// ever removed.
ErrorOr<void> install_seccomp_filter(SeccompProgram&);

// Loads finished instructions as a filter on every thread of the process.
ErrorOr<void> load_seccomp_filter(Span<sock_filter const>);

// Makes SIGSYS deliverable on the calling thread, as the handler needs it.
ErrorOr<void> unblock_sigsys();

}
