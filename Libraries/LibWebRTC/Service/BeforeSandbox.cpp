#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/BeforeSandbox.h>

namespace webrtc {

// Filled during static initialisation and emptied on the program's only
// thread, so it needs no lock.
static ak::Vector<BeforeSandboxHook>& registered_hooks()
{
    static ak::Vector<BeforeSandboxHook> hooks;
    return hooks;
}

void register_before_sandbox_hook(BeforeSandboxHook hook)
{
    registered_hooks().push_back(hook);
}

void run_before_sandbox_hooks()
{
    auto hooks = std::move(registered_hooks());
    registered_hooks().clear();
    for (auto hook : hooks)
        hook();
}

}
