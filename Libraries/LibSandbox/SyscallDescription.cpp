/*
 * Renders a trapped call as one line of text by reading its number and arguments through
 * TrappedCall and the rest from the signal information.
 */
#include <LibSandbox/SyscallDescription.h>
#include <LibSandbox/SyscallNames.h>
#include <LibSandbox/TrappedCall.h>

namespace Sandbox {

void describe_syscall(ReportText& text, siginfo_t const* info, ucontext_t const* context)
{
    // The casts only satisfy TrappedCall's non-const parameters; this function just reads number
    // and arguments through it.
    TrappedCall const call{const_cast<siginfo_t*>(info), const_cast<ucontext_t*>(context)};
    text.append("syscall ");
    text.append(syscall_name(call.number()));
    text.append(" (");
    text.append_decimal(static_cast<u64>(call.number()));
    text.append("), architecture ");
    text.append_hexadecimal(info->si_arch);
    text.append(", instruction pointer ");
    text.append_hexadecimal(reinterpret_cast<FlatPtr>(info->si_call_addr));
    text.append(", args [");
    for (size_t i = 0; i < 6; ++i) {
        if (i != 0)
            text.append(", ");
        text.append_hexadecimal(call.argument(i));
    }
    text.append("]");
}

}
