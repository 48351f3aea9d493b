#pragma once

#include <AK/Types.h>
#include <signal.h>
#include <ucontext.h>

namespace Sandbox {

// A system call that a seccomp filter trapped, as the kernel saved it for the
// SIGSYS handler: its arguments are in the saved registers, and the result
// written into the saved RAX is what the caller sees when the handler returns.
struct TrappedCall {
    siginfo_t* info;
    ucontext_t* context;

    long number() const { return info->si_syscall; }

    u64 argument(size_t index) const
    {
        static constexpr int registers[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
        return static_cast<u64>(context->uc_mcontext.gregs[registers[index]]);
    }

    template<typename T>
    T* pointer_argument(size_t index) const
    {
        return reinterpret_cast<T*>(argument(index));
    }

    // A value, or the negated errno of a failure.
    void set_result(i64 result) const { context->uc_mcontext.gregs[REG_RAX] = result; }
};

}
