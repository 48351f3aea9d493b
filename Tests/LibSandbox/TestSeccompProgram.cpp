/*
 * Checks the seccomp filters the sandbox builds, down to single instructions. Tests that only
 * inspect instructions build the program in the test process; failed verifications and real
 * installation run in a child, because the one ends in a signal and the other cannot be undone.
 * Two pieces of process-wide state steer what gets built, the debug variable and the broker
 * socket, so they are set before a program is created and cleared afterwards. Helpers turn
 * instructions into text, which makes a mismatch readable.
 */
#include <ChildProcess.h>
#include <LibSandbox/FileBrokerClientFilter.h>
#include <LibSandbox/FileBrokerSocket.h>
#include <LibSandbox/ProcessPreparation.h>
#include <LibSandbox/SeccompFilter.h>
#include <LibSandbox/SeccompProgram.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using Sandbox::SeccompProgram;

namespace {

using Group = void (SeccompProgram::*)();

// Shows the bytes as they lie in memory, so the expected strings hold on a little-endian machine:
// code 0x0015, jt 1, jf 0 and k 0xC000003E become "15 00 01 00 3E 00 00 C0".
std::string hex_dump(Span<sock_filter const> instructions)
{
    std::string text;
    for (auto const& instruction : instructions) {
        if (!text.empty())
            text += " | ";
        u8 bytes[sizeof(sock_filter)];
        std::memcpy(bytes, &instruction, sizeof(bytes));
        for (size_t i = 0; i < sizeof(bytes); ++i) {
            char digits[4];
            std::snprintf(digits, sizeof(digits), i == 0 ? "%02X" : " %02X", bytes[i]);
            text += digits;
        }
    }
    return text;
}

// The answer of the refusal that follows the rule deciding on the call.
std::optional<u32> refusal_of(SeccompProgram const& program, u32 syscall_number)
{
    auto instructions = program.instructions();
    // Finds the first equality test on the number with a return right behind it; a test followed
    // by an argument load is passed over. The bound i + 1 keeps the look-ahead inside the span,
    // and an empty program yields nothing, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < instructions.size(); ++i) {
        auto const& test = instructions[i];
        if (test.code == (BPF_JMP | BPF_JEQ | BPF_K) && test.k == syscall_number && instructions[i + 1].code == (BPF_RET | BPF_K))
            return instructions[i + 1].k;
    }
    return std::nullopt;
}

// Sets or clears the sandbox debug switch for the life of the object.
class DebugSwitch {
public:
    explicit DebugSwitch(char const* value)
    {
        if (value)
            ::setenv("TARNWICK_SANDBOX_DEBUG", value, 1);
        else
            ::unsetenv("TARNWICK_SANDBOX_DEBUG");
    }
    // Leaves the variable unset, whatever it held before the object was made.
    ~DebugSwitch() { ::unsetenv("TARNWICK_SANDBOX_DEBUG"); }
};

// A failed verification kills the process with SIGILL, so the body runs in a child and the test
// lives on to read the message.
std::string verification_failure(std::function<void()> const& body)
{
    auto child = TestSupport::run_in_child(body);
    EXPECT_EQ(child.signal, SIGILL);
    return child.standard_error;
}

}

TEST(SeccompProgram, FreshProgramIsThePrologueAndAnEmptyOneHasNothing)
{
    // The prologue loads the architecture at offset 4 and compares it with x86-64, 0xC000003E. A
    // match jumps over the trap (jt 1) to the load of the system call number at offset 0, which
    // the rules after it test.
    EXPECT_EQ(hex_dump(SeccompProgram().instructions()),
        "20 00 00 00 04 00 00 00 | 15 00 01 00 3E 00 00 C0 | 06 00 00 00 00 00 03 00 | 20 00 00 00 00 00 00 00");
    EXPECT_TRUE(SeccompProgram::create_empty().instructions().is_empty());
}

TEST(SeccompProgram, RefusalsTrapForTheHandlerOnlyUnderTheDebugSwitch)
{
    struct Case {
        char const* value;
        u32 answer;
    };
    // An answer has the action in its high half and data in its low half: 0x00050001 returns errno
    // 1 (EPERM), 0x00032001 traps with 0x2000 | 1. Unset, empty and exactly "0" leave debugging
    // off, but "00" turns it on, so the value does not count as a number.
    for (auto const& [value, answer] : {Case{nullptr, 0x00050001}, Case{"", 0x00050001}, Case{"0", 0x00050001},
             Case{"1", 0x00032001}, Case{"00", 0x00032001}}) {
        DebugSwitch debug(value);
        SeccompProgram program;
        program.allow_file_writes();
        EXPECT_EQ(refusal_of(program, __NR_utimensat), answer) << (value ? value : "unset");
    }
}

TEST(SeccompProgram, ArgumentListRuleJumpsToTheAllowOrPastTheRule)
{
    u32 const options[31] = {7};
    auto rule_of = [&](size_t count) {
        auto program = SeccompProgram::create_empty();
        program.allow_syscall_with_argument_in(__NR_getsockopt, 1, Span<u32 const>(options, count));
        return program;
    };

    auto one = rule_of(1);
    auto jumps = [](sock_filter const& instruction) { return std::to_string(instruction.jt) + "/" + std::to_string(instruction.jf); };
    ASSERT_EQ(one.instructions().size(), 7u);
    // Jumps count from the next instruction. Another system call goes to 0 + 1 + 6 = 7, past the
    // rule, with its number still loaded. An argument mismatch goes to 6, which loads the number
    // again, since the argument loads at offsets 24 and 32 have overwritten it.
    EXPECT_EQ(jumps(one.instructions()[0]), "0/6");
    EXPECT_EQ(one.instructions()[1].k, 24u);
    EXPECT_EQ(jumps(one.instructions()[2]), "0/3");
    EXPECT_EQ(one.instructions()[3].k, 32u);
    EXPECT_EQ(jumps(one.instructions()[4]), "0/1");
    EXPECT_EQ(one.instructions()[5].k, SECCOMP_RET_ALLOW);
    EXPECT_EQ(one.instructions()[6].k, 0u);

    auto most = rule_of(31);
    // The 31 option tests take 4 to 34, the allow 35 and the reload 36, hence 6 + 31 instructions.
    // The first option test needs jt 30 to reach the allow: 4 + 1 + 30 = 35.
    ASSERT_EQ(most.instructions().size(), 37u);
    EXPECT_EQ(jumps(most.instructions()[0]), "0/36");
    EXPECT_EQ(jumps(most.instructions()[2]), "0/33");
    // Every option test but the last jumps straight to the allow.
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(4 + i + 1 + most.instructions()[4 + i].jt, 35u) << i;
    EXPECT_EQ(jumps(most.instructions()[34]), "0/1");
}

TEST(SeccompProgram, ArgumentListRuleRefusesNoOptionsAndTooMany)
{
    // Zero and 32 lie just outside the accepted range of 1 to 31. The text searched for stops
    // before the line number, so moving the check within its source does not break the test.
    u32 const options[32] = {};
    EXPECT_NE(verification_failure([&] {
        SeccompProgram().allow_syscall_with_argument_in(__NR_getsockopt, 1, Span<u32 const>(options, 0));
    }).find("VERIFICATION FAILED: !options.is_empty() at Libraries/LibSandbox/SeccompProgram.cpp:"),
        std::string::npos);
    EXPECT_NE(verification_failure([&] {
        SeccompProgram().allow_syscall_with_argument_in(__NR_getsockopt, 1, Span<u32 const>(options, 32));
    }).find("VERIFICATION FAILED: options.size() < 32 at Libraries/LibSandbox/SeccompProgram.cpp:"),
        std::string::npos);
}

TEST(SeccompProgram, OnlyGroupsAllowingBrokerServedCallsUnderARunningBrokerNeedForwarding)
{
    struct Case {
        char const* name;
        Group group;
        bool uses_broker;
    };
    std::vector<Case> const cases{
        {"read_only_open", &SeccompProgram::allow_read_only_open, true},
        {"file_metadata", &SeccompProgram::allow_file_metadata, true},
        {"file_writes", &SeccompProgram::allow_file_writes, true},
        {"descriptor_io", &SeccompProgram::allow_descriptor_io, false},
        {"socket_io", &SeccompProgram::allow_socket_io, false},
        {"unix_socketpair", &SeccompProgram::allow_unix_socketpair, false},
        {"bind", &SeccompProgram::allow_bind, false},
        {"basic_process", &SeccompProgram::allow_basic_process, false},
        {"gpu_driver_calls", &SeccompProgram::allow_gpu_driver_calls, false},
    };
    for (int broker_socket : {-1, 9}) {
        Sandbox::set_file_broker_socket(broker_socket);
        for (auto const& [name, group, uses_broker] : cases) {
            SeccompProgram program;
            (program.*group)();
            EXPECT_EQ(program.uses_file_broker(), uses_broker && broker_socket >= 0) << name << " with broker " << broker_socket;
        }
    }
    // The socket is process-wide; left at 9, it would make programs built by later tests count as
    // brokered.
    Sandbox::set_file_broker_socket(-1);
}

TEST(SeccompProgram, ClientFilterHasItsFixedLengthAndEndsByAllowing)
{
    auto filter = MUST(Sandbox::build_file_broker_client_filter());
    ASSERT_EQ(filter.size(), 186u);
    EXPECT_EQ(filter[4].code, BPF_JMP | BPF_JGE | BPF_K);
    EXPECT_EQ(filter[4].k, 472u);
    EXPECT_EQ(filter[185].k, SECCOMP_RET_ALLOW);
}

namespace {

// Instructions as "code jt jf k" lines, for comparing parts of programs.
std::string listing(Span<sock_filter const> instructions)
{
    std::string text;
    for (auto const& instruction : instructions) {
        char line[48];
        std::snprintf(line, sizeof(line), "%02x %u %u %x\n", instruction.code, instruction.jt, instruction.jf, instruction.k);
        text += line;
    }
    return text;
}

std::string listing(std::vector<sock_filter> const& instructions, size_t start, size_t count)
{
    return listing(Span<sock_filter const>(instructions.data() + start, count));
}

// A matching number falls through to the return; any other skips that one instruction.
std::string decision(u32 syscall_number, u32 answer)
{
    return listing(std::vector<sock_filter>{BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, syscall_number, 0, 1), BPF_STMT(BPF_RET | BPF_K, answer)}, 0, 2);
}

// The program that installation loads, from a child that built it from the
// file groups with the debug switch and the broker as given.
std::vector<sock_filter> installed_program(char const* debug, bool broker_running)
{
    auto child = TestSupport::run_in_child([&] {
        DebugSwitch debug_switch(debug);
        if (broker_running)
            Sandbox::set_file_broker_socket(STDIN_FILENO);
        // Without this the kernel refuses a filter from an unprivileged process, so it has to come
        // before installation.
        MUST(Sandbox::set_no_new_privileges());
        SeccompProgram program;
        program.allow_file_metadata();
        program.allow_descriptor_io();
        program.allow_basic_process();
        MUST(Sandbox::install_seccomp_filter(program));
        // Read after installation, so that the rules it adds are included. The write below already
        // runs under the loaded filter.
        auto instructions = program.instructions();
        (void)!::write(STDOUT_FILENO, instructions.data(), instructions.size() * sizeof(sock_filter));
    });
    std::vector<sock_filter> instructions(child.standard_output.size() / sizeof(sock_filter));
    std::memcpy(instructions.data(), child.standard_output.data(), instructions.size() * sizeof(sock_filter));
    return instructions;
}

}

TEST(SeccompProgram, InstallationClosesTheProgramWithTheRulesThatApply)
{
    auto closing_rules = [](u32 refusal) {
        std::string text = decision(__NR_socket, refusal | EAFNOSUPPORT);
        for (u32 call : {__NR_sendto, __NR_tgkill, __NR_prctl, __NR_setsockopt, __NR_getsockopt, __NR_clone, __NR_fork, __NR_vfork})
            text += decision(call, refusal | EPERM);
        return text + "06 0 0 30000\n";
    };
    // Nine decisions of two instructions each and the final trap: 9 * 2 + 1.
    size_t const closing_size = 19;
    auto const signal_mask_rules = Sandbox::signal_mask_rules();
    std::string forwarding;
    for (u32 call : {__NR_sendmsg, __NR_recvmsg, __NR_pipe2, __NR_read, __NR_write, __NR_close})
        forwarding += decision(call, SECCOMP_RET_ALLOW);
    // Six allowed calls of two instructions each, then a socketpair rule of eleven.
    size_t const forwarding_size = 12 + 11;

    auto plain = installed_program(nullptr, false);
    ASSERT_GT(plain.size(), closing_size + 4);
    EXPECT_EQ(listing(plain, 0, 4), listing(SeccompProgram::PROLOGUE.span()));
    EXPECT_EQ(listing(plain, 4, 1), "15 0 1 15\n") << "the groups follow the prologue, beginning with access";
    EXPECT_EQ(listing(plain, plain.size() - closing_size, closing_size), closing_rules(SECCOMP_RET_ERRNO));

    auto debug = installed_program("1", false);
    // Without a broker, debugging adds the signal mask rules directly behind the prologue, ahead
    // of the groups, because the first return reached decides on a call.
    ASSERT_EQ(debug.size(), plain.size() + signal_mask_rules.size());
    EXPECT_EQ(listing(debug, 4, signal_mask_rules.size()), listing(signal_mask_rules.span()));
    EXPECT_EQ(listing(debug, debug.size() - closing_size, closing_size), closing_rules(SECCOMP_RET_TRAP | 0x2000));

    // Under the broker the client filter already traps signal masks; the
    // forwarding's own calls come before the closing rules.
    auto brokered = installed_program("1", true);
    ASSERT_EQ(brokered.size(), plain.size() + forwarding_size);
    EXPECT_EQ(listing(brokered, 4, 1), "15 0 1 15\n");
    EXPECT_EQ(listing(brokered, brokered.size() - closing_size - forwarding_size, 12), forwarding);
    // 0x35 is 53, socketpair on x86-64. For other calls jf 9 leads to offset 0 + 1 + 9 = 10, the
    // last of the rule's eleven instructions.
    EXPECT_EQ(listing(brokered, brokered.size() - closing_size - 11, 1), "15 0 9 35\n") << "then the socketpair rule";
}
