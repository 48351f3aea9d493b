#include <LibSandbox/FileBroker.h>

namespace Sandbox {

// The broker process is not part of this build yet: refusing here keeps a
// process that needs it from running unrestricted.
ErrorOr<void> FileBroker::start(PathRule const*, size_t)
{
    return Error::from_string_literal("The file broker is not available in this build"sv);
}

}
