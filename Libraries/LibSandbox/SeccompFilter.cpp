/*
 * Finishes a composed program and hands it to the kernel. The order matters: the SIGSYS handler
 * exists before a filter can raise the signal, and the closing rules come last because they end in
 * an unconditional trap.
 */
#include <AK/StringView.h>
#include <LibSandbox/FileBrokerSocket.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/SandboxTrap.h>
#include <LibSandbox/SeccompFilter.h>
#include <LibSandbox/SeccompProgram.h>
#include <cerrno>
#include <limits>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace Sandbox {

ErrorOr<void> unblock_sigsys()
{
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGSYS);
    // pthread_sigmask returns the error number itself and does not set errno.
    if (int result = ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr); result != 0)
        return Error::from_syscall("pthread_sigmask"sv, result);
    return {};
}

ErrorOr<void> install_seccomp_filter(SeccompProgram& program)
{
    TRY(install_sigsys_handler());
    if (sandbox_debug_enabled() && !is_file_broker_running()) {
        // These rules go in front of the groups, since allow_signals() would otherwise let
        // rt_sigprocmask through first.
        program.insert_signal_mask_rules();
        TRY(unblock_sigsys());
    }
    if (program.uses_file_broker())
        program.allow_file_broker_forwarding();
    program.append_closing_rules();
    return load_seccomp_filter(program.instructions());
}

ErrorOr<void> load_seccomp_filter(Span<sock_filter const> instructions)
{
    // The length field has 16 bits: 65536 instructions would be cut to 0.
    if (instructions.size() > std::numeric_limits<u16>::max())
        return Error::from_syscall("seccomp(SECCOMP_SET_MODE_FILTER)"sv, EINVAL);
    sock_fprog program{
        .len = static_cast<unsigned short>(instructions.size()),
        .filter = const_cast<sock_filter*>(instructions.data()),
    };
    long result = ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program);
    if (result < 0)
        return Error::from_syscall("seccomp(SECCOMP_SET_MODE_FILTER)"sv, errno);
    // The kernel names a thread it could not synchronise and loads nothing.
    if (result > 0)
        return Error::from_string_literal("The seccomp filter could not be put on every thread of the process"sv);
    return {};
}

}
