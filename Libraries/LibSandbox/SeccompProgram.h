#pragma once

#include <AK/Array.h>
#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibSandbox/SeccompInstructions.h>

namespace Sandbox {

// Trap data: the low 16 bits of a trap answer, which the kernel hands to the
// SIGSYS handler. They are a contract between the programs and the handler.
enum TrapDatum : u16 {
    TRAP_VIOLATION = 0,
    TRAP_EMULATE_FSTAT = 1,
    TRAP_REFUSE_SOCKET = 2,
    TRAP_REFUSE_BIND = 3,
    TRAP_FORWARD_TO_FILE_BROKER = 4,
    TRAP_EMULATE_SIGNAL_MASK = 5,
    // Plus the errno: a refusal that the handler reports before answering.
    TRAP_REPORTED_REFUSAL = 0x2000,
};

// The answer that refuses a call with an errno: the plain errno answer, or in
// sandbox debugging a trap that the handler reports before answering with the
// same errno. Reads the debug switch on every call, so a program built with
// the switch on is a different program.
u32 refusal_answer(int error);

// Lets SIG_UNBLOCK through and traps every other rt_sigprocmask for
// emulation, so that no thread can block SIGSYS.
Array<sock_filter, 5> signal_mask_rules();

class SeccompProgram;
ErrorOr<void> install_seccomp_filter(SeccompProgram&);

// A classic BPF program for a seccomp filter, assembled rule by rule. Every
// rule starts and ends with the system-call number in the accumulator and
// either returns or falls through to the next rule, so the first rule that
// matches a call decides it: a group added earlier wins over a later one.
class SeccompProgram {
public:
    // The first instruction after the prologue.
    static constexpr size_t after_the_syscall_number_load = 4;

    // Any architecture but x86-64 (32-bit calls among them) is a violation;
    // then the system-call number is loaded.
    static constexpr Array<sock_filter, after_the_syscall_number_load> PROLOGUE{{
        BPF::load_word(BPF::ARCHITECTURE_OFFSET),
        BPF::jump_if_equal(AUDIT_ARCH_X86_64, 1, 0),
        BPF::trap(TRAP_VIOLATION),
        BPF::load_number(),
    }};

    // A program that starts with the prologue.
    SeccompProgram();
    // A program without a single instruction, for callers that write the
    // prologue themselves.
    static SeccompProgram create_empty();

    void append(sock_filter);

    // Allows the call when argument 1 equals the required value and argument
    // 2 is one of the 1 to 31 options.
    void allow_syscall_with_argument_in(u32 syscall_number, u32 required_value, Span<u32 const> options);

    // The rule groups a process composes its program from.
    void allow_read_only_open();
    void allow_file_metadata();
    void allow_file_writes();
    void allow_descriptor_io();
    void allow_socket_io();
    void allow_unix_socketpair();
    void allow_bind();
    void allow_memory();
    void allow_executable_mappings();
    void allow_writable_executable_mappings();
    void allow_threads();
    void allow_signals();
    void allow_time();
    void allow_gpu_driver_calls();
    void allow_process_info();
    void allow_prctl_subset();
    void allow_exit();
    // Memory, threads, signals, time, process information, the harmless
    // prctl options and exiting; getcwd fails with ENOENT.
    void allow_basic_process();

    Span<sock_filter const> instructions() const { return m_filter.span(); }
    // Whether a group let through a call that the file broker serves, so
    // that the installer must let the forwarding's own calls through.
    bool uses_file_broker() const { return m_uses_file_broker; }

private:
    friend ErrorOr<void> install_seccomp_filter(SeccompProgram&);

    enum class Empty { Tag };
    explicit SeccompProgram(Empty) { }

    void allow(u32 syscall_number);
    void refuse(u32 syscall_number, int error);
    void trap(u32 syscall_number, u16 datum);
    void allow_if_argument_equals(u32 syscall_number, u32 argument, u32 value);
    void allow_if_masked_argument_equals(u32 syscall_number, u32 argument, u32 mask, u32 expected);
    void allow_executable_without_write(u32 syscall_number);
    void note_allowed(u32 syscall_number);

    // Installation only: the debug rules go before every group, the
    // forwarding's calls and the closing rules after them.
    void insert_signal_mask_rules();
    void allow_file_broker_forwarding();
    void append_closing_rules();

    Vector<sock_filter> m_filter;
    bool m_uses_file_broker{false};
};

}
