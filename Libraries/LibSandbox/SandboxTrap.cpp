/*
 * Answers system calls that a seccomp filter turned into SIGSYS. The filter's datum arrives in
 * si_errno and tells answer() whether to emulate the call, forward it to the file broker, refuse
 * it or report a violation, which does not return. The handler passes the answer to set_result()
 * and restores errno. Since this runs in a signal handler, messages are built in stack buffers and
 * written with write(). The handler must be installed before a filter starts to trap.
 */
#include <AK/StringView.h>
#include <LibCore/CrashReportData.h>
#include <LibSandbox/FileBrokerClient.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/ReportText.h>
#include <LibSandbox/SandboxTrap.h>
#include <LibSandbox/SeccompProgram.h>
#include <LibSandbox/SyscallDescription.h>
#include <LibSandbox/TrapEmulation.h>
#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace Sandbox {

namespace {

    // Written when the handler is installed, before any filter traps; only read
    // by the handler.
    char s_process_name[16] = "unknown";
    bool s_reports_refusals = false;

    // A refusal datum holds its kind above the low 12 bits and the errno within them: 0x100D is an
    // unreported refusal with errno 13, EACCES.
    constexpr u32 UNREPORTED_REFUSAL = 0x1000;
    constexpr u32 ERRNO_MASK = 0xFFF;

    bool is_refusal(u32 datum)
    {
        u32 const kind = datum & ~ERRNO_MASK;
        // An errno of 0 would make a refused call look successful, so such a datum does not count
        // as a refusal and ends as a violation.
        return (kind == UNREPORTED_REFUSAL || kind == TRAP_REPORTED_REFUSAL) && (datum & ERRNO_MASK) != 0;
    }

    void write_to_stderr(char const* text)
    {
        size_t remaining = std::strlen(text);
        // Continues after a short write but gives up on an error, as a lost message must not hold
        // up the handler.
        while (remaining > 0) {
            ssize_t written = ::write(STDERR_FILENO, text, remaining);
            if (written <= 0)
                return;
            text += written;
            remaining -= static_cast<size_t>(written);
        }
    }

    [[noreturn]] void report_violation(TrappedCall const& call)
    {
        // The buffer holds only the description because the crash report takes the same string;
        // the process name goes to stderr separately.
        ReportText text;
        text.append("disallowed ");
        describe_syscall(text, call.info, call.context);
        write_to_stderr("Sandbox violation in ");
        write_to_stderr(s_process_name);
        write_to_stderr(": ");
        write_to_stderr(text.c_string());
        write_to_stderr("\n");
        Core::CrashReportData::write_report_for_message(call.info, call.context, text.c_string());
    }

    i64 refuse(TrappedCall const& call, u32 datum)
    {
        int const error = static_cast<int>(datum & ERRNO_MASK);
        // Printing depends on this flag alone; both kinds of refusal are treated alike.
        if (s_reports_refusals) {
            ReportText text;
            text.append("Sandbox refusal in ");
            text.append(s_process_name);
            text.append(": errno ");
            text.append_decimal(static_cast<u64>(error));
            text.append(" for ");
            describe_syscall(text, call.info, call.context);
            text.append("\n");
            write_to_stderr(text.c_string());
        }
        return -error;
    }

    // The trapped call's result, or a violation.
    i64 answer(TrappedCall const& call)
    {
        // A SIGSYS sent by kill() has another si_code and carries no call to answer. The
        // architecture matters because system call numbers differ between architectures.
        if (call.info->si_code != SYS_SECCOMP || call.info->si_arch != AUDIT_ARCH_X86_64)
            report_violation(call);
        auto const datum = static_cast<u32>(call.info->si_errno);
        switch (datum) {
        case TRAP_EMULATE_FSTAT:
            // The emulation fits this one call; the same datum with another number leaves the
            // switch and is reported as a violation.
            if (call.number() == __NR_newfstatat)
                return emulate_empty_path_fstat(call);
            break;
        case TRAP_REFUSE_SOCKET:
            return refuse_socket_creation(call);
        case TRAP_REFUSE_BIND:
            return refuse_bind(call);
        case TRAP_FORWARD_TO_FILE_BROKER:
            return forward_file_call(call.info, call.context);
        case TRAP_EMULATE_SIGNAL_MASK:
            if (call.number() == __NR_rt_sigprocmask)
                return emulate_signal_mask(call);
            break;
        default:
            // Refusals cannot be case labels, since their low bits vary with the errno.
            if (is_refusal(datum))
                return refuse(call, datum);
            break;
        }
        report_violation(call);
    }

}

ErrorOr<void> install_sigsys_handler()
{
    struct sigaction action { };
    action.sa_sigaction = handle_sandbox_trap;
    // SA_SIGINFO supplies the call's details and context. Without SA_NODEFER, SIGSYS stays blocked
    // while the handler runs, so a call made in it that the filter traps kills the process.
    action.sa_flags = SA_SIGINFO;
    if (::sigemptyset(&action.sa_mask) < 0)
        return Error::from_syscall("sigemptyset"sv, errno);
    if (::sigaction(SIGSYS, &action, nullptr) < 0)
        return Error::from_syscall("sigaction(SIGSYS)"sv, errno);
    (void)::prctl(PR_GET_NAME, s_process_name, 0, 0, 0);
    // Asked once here, so that the handler only has to read a flag.
    s_reports_refusals = sandbox_debug_enabled();
    return {};
}

void handle_sandbox_trap(int, siginfo_t* info, void* context)
{
    // The answers may make system calls of their own; the caller's errno must
    // look as if the kernel had answered.
    int const saved_errno = errno;
    TrappedCall const call{info, static_cast<ucontext_t*>(context)};
    // A violation never gets back here, so a result is set only for a call that was answered.
    call.set_result(answer(call));
    errno = saved_errno;
}

}
