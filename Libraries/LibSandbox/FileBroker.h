#pragma once

#include <AK/ErrorOr.h>
#include <AK/Types.h>
#include <LibSandbox/PathRule.h>

namespace Sandbox {

// A separate process that performs the file operations the rules allow on
// behalf of a process that cannot use Landlock (or debugs its sandbox).
class FileBroker {
public:
    // Restricts the calling process through a broker serving these rules.
    static ErrorOr<void> start(PathRule const* rules, size_t count);
};

}
