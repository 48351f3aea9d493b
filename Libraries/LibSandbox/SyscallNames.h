#pragma once

namespace Sandbox {

// The Linux name of an x86-64 system-call number for reports, or "unknown"
// for a number the table does not name.
char const* syscall_name(long number);

}
