/*
 * Encodes rules as BPF instructions and records whether the file broker will be needed. Rules rely
 * on the call number being in the accumulator: those that inspect arguments reload it, and those
 * that return for every matching call need not. The installer adds its own rules at the front and
 * the end.
 */
#include <AK/Try.h>
#include <LibSandbox/FileBrokerSocket.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/SeccompProgram.h>
#include <cerrno>
#include <signal.h>

namespace Sandbox {

using namespace BPF;

u32 refusal_answer(int error)
{
    // For EPERM the reported form is 0x00032001 and the plain one 0x00050001; the handler receives
    // the low half, 0x2001, and can take the errno from it.
    if (sandbox_debug_enabled())
        return SECCOMP_RET_TRAP | TRAP_REPORTED_REFUSAL | static_cast<u32>(error);
    return SECCOMP_RET_ERRNO | static_cast<u32>(error);
}

// No reload of the call number is needed: every rt_sigprocmask returns here, and other calls skip
// all four instructions with the number intact.
Array<sock_filter, 5> signal_mask_rules()
{
    return {{
        jump_if_equal(__NR_rt_sigprocmask, 0, 4),
        load_argument(0),
        jump_if_equal(SIG_UNBLOCK, 0, 1),
        allow(),
        BPF::trap(TRAP_EMULATE_SIGNAL_MASK),
    }};
}

SeccompProgram::SeccompProgram()
{
    for (auto instruction : PROLOGUE)
        append(instruction);
}

SeccompProgram SeccompProgram::create_empty()
{
    return SeccompProgram(Empty::Tag);
}

void SeccompProgram::append(sock_filter instruction)
{
    // Running out of memory aborts, because a missing instruction would shift the targets of the
    // relative jumps.
    MUST(m_filter.try_append(instruction));
}

// The calls that the file-broker client filter forwards: allowing one while
// the broker runs means that it will reach the broker.
static bool is_served_by_file_broker(u32 syscall_number)
{
    switch (syscall_number) {
    case __NR_open:
    case __NR_openat:
    case __NR_access:
    case __NR_faccessat:
    case __NR_faccessat2:
    case __NR_stat:
    case __NR_newfstatat:
    case __NR_readlink:
    case __NR_readlinkat:
    case __NR_mkdir:
    case __NR_mkdirat:
    case __NR_unlink:
    case __NR_unlinkat:
    case __NR_rmdir:
    case __NR_rename:
    case __NR_renameat:
    case __NR_renameat2:
        return true;
    default:
        return false;
    }
}

void SeccompProgram::note_allowed(u32 syscall_number)
{
    // The broker's state is read while rules are added, so it must be running before the groups
    // are composed.
    if (is_served_by_file_broker(syscall_number) && is_file_broker_running())
        m_uses_file_broker = true;
}

void SeccompProgram::allow(u32 syscall_number)
{
    note_allowed(syscall_number);
    append(jump_if_equal(syscall_number, 0, 1));
    append(BPF::allow());
}

void SeccompProgram::refuse(u32 syscall_number, int error)
{
    append(jump_if_equal(syscall_number, 0, 1));
    append(return_answer(refusal_answer(error)));
}

void SeccompProgram::trap(u32 syscall_number, u16 datum)
{
    append(jump_if_equal(syscall_number, 0, 1));
    append(BPF::trap(datum));
}

// Compares only the low 32 bits of the argument. Pointers need their high half tested too, as the
// sendto and prlimit64 rules do.
void SeccompProgram::allow_if_argument_equals(u32 syscall_number, u32 argument, u32 value)
{
    note_allowed(syscall_number);
    append(jump_if_equal(syscall_number, 0, 4));
    append(load_argument(argument));
    append(jump_if_equal(value, 0, 1));
    append(BPF::allow());
    append(load_number());
}

void SeccompProgram::allow_if_masked_argument_equals(u32 syscall_number, u32 argument, u32 bits, u32 expected)
{
    note_allowed(syscall_number);
    append(jump_if_equal(syscall_number, 0, 5));
    append(load_argument(argument));
    append(mask(bits));
    append(jump_if_equal(expected, 0, 1));
    append(BPF::allow());
    append(load_number());
}

void SeccompProgram::allow_syscall_with_argument_in(u32 syscall_number, u32 required_value, Span<u32 const> options)
{
    VERIFY(!options.is_empty());
    VERIFY(options.size() < 32);
    auto const count = static_cast<u8>(options.size());
    note_allowed(syscall_number);
    // With five options the skips are 10 for another call, 7 for a wrong argument 1, and 4, 3, 2
    // and 1 for a match on the first four options, each landing on the allow. Only the last option
    // jumps on a mismatch, over the allow to the reload.
    append(jump_if_equal(syscall_number, 0, count + 5));
    append(load_argument(1));
    append(jump_if_equal(required_value, 0, count + 2));
    append(load_argument(2));
    for (u8 i = 0; i + 1 < count; ++i)
        append(jump_if_equal(options[i], count - 1 - i, 0));
    append(jump_if_equal(options[count - 1], 0, 1));
    append(BPF::allow());
    append(load_number());
}

void SeccompProgram::insert_signal_mask_rules()
{
    // Inserting here breaks no jump, since offsets are relative and the prologue's only jump stays
    // inside the prologue.
    VERIFY(m_filter[after_the_syscall_number_load - 1].k == offsetof(seccomp_data, nr));
    size_t position = after_the_syscall_number_load;
    for (auto instruction : signal_mask_rules())
        MUST(m_filter.try_insert(position++, instruction));
}

void SeccompProgram::allow_file_broker_forwarding()
{
    // Appended after the groups, so an earlier refusal of one of these calls would still win.
    for (u32 syscall_number : {__NR_sendmsg, __NR_recvmsg, __NR_pipe2, __NR_read, __NR_write, __NR_close})
        allow(syscall_number);
    allow_unix_socketpair();
}

void SeccompProgram::append_closing_rules()
{
    // Calls that a group allowed only with some arguments fail with an errno
    // instead of trapping when the arguments do not fit.
    refuse(__NR_socket, EAFNOSUPPORT);
    for (u32 syscall_number : {__NR_sendto, __NR_tgkill, __NR_prctl, __NR_setsockopt, __NR_getsockopt, __NR_clone, __NR_fork, __NR_vfork})
        refuse(syscall_number, EPERM);
    // Matches unconditionally, so nothing appended afterwards could be reached.
    append(BPF::trap(TRAP_VIOLATION));
}

}
