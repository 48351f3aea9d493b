#pragma once

#include <AK/ErrorOr.h>
#include <AK/Vector.h>
#include <LibSandbox/SeccompCompat.h>

namespace Sandbox {

// The fixed filter of a process whose file access goes through the file
// broker: it traps the path-based file calls that the broker performs,
// refuses those it cannot perform, and leaves every other call to the
// process's own program, which is loaded later and also has its say.
ErrorOr<Vector<sock_filter>> build_file_broker_client_filter();

// Installs the SIGSYS handler, forbids gaining privileges and loads the
// client filter for every thread of the process.
ErrorOr<void> install_file_broker_client_filter();

}
