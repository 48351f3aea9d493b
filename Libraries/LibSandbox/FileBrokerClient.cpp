#include <LibSandbox/FileBrokerClient.h>
#include <cerrno>

namespace Sandbox {

// The broker's client side is not part of this build yet, and no broker is
// ever started: a forwarded call is refused as a call to a dead broker is.
i64 forward_file_call(siginfo_t*, ucontext_t*)
{
    return -EACCES;
}

}
