#pragma once

#include <AK/Types.h>
#include <LibSandbox/SeccompCompat.h>
#include <stddef.h>

// The few classic BPF instructions that seccomp programs are made of, and the
// places of the fields they read in the kernel's seccomp_data.
namespace Sandbox::BPF {

constexpr u32 NUMBER_OFFSET = offsetof(seccomp_data, nr);
constexpr u32 ARCHITECTURE_OFFSET = offsetof(seccomp_data, arch);

constexpr u32 argument_low_offset(u32 argument)
{
    return offsetof(seccomp_data, args) + 8 * argument;
}

constexpr u32 argument_high_offset(u32 argument)
{
    return argument_low_offset(argument) + 4;
}

constexpr sock_filter load_word(u32 offset)
{
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}

constexpr sock_filter load_number()
{
    return load_word(NUMBER_OFFSET);
}

constexpr sock_filter load_argument(u32 argument)
{
    return load_word(argument_low_offset(argument));
}

// Skips jump_if_true instructions when the accumulator equals the value,
// otherwise jump_if_false.
constexpr sock_filter jump_if_equal(u32 value, u8 jump_if_true, u8 jump_if_false)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, jump_if_true, jump_if_false);
}

constexpr sock_filter jump_if_at_least(u32 value, u8 jump_if_true, u8 jump_if_false)
{
    return BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, value, jump_if_true, jump_if_false);
}

constexpr sock_filter mask(u32 bits)
{
    return BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits);
}

constexpr sock_filter return_answer(u32 answer)
{
    return BPF_STMT(BPF_RET | BPF_K, answer);
}

constexpr sock_filter allow()
{
    return return_answer(SECCOMP_RET_ALLOW);
}

constexpr sock_filter trap(u16 datum)
{
    return return_answer(SECCOMP_RET_TRAP | datum);
}

}
