/*
 * Works out the answers to four trapped calls from the caller's saved registers and returns each
 * as a value or a negated errno; nothing here writes the result register. Only the fstat path
 * passes a call on to the kernel: the signal mask is changed in the saved context, and the two
 * socket functions just choose an errno. Caller memory that this code touches itself goes through
 * copy_through_pipe, whose negative result is returned unchanged.
 */
#include <LibSandbox/SafeCopy.h>
#include <LibSandbox/TrapEmulation.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace Sandbox {

namespace {

    // The kernel's signal set as rt_sigprocmask reads and writes it.
    using KernelSignalSet = u64;

    constexpr KernelSignalSet signal_bit(int signal)
    {
        return KernelSignalSet{1} << (signal - 1);
    }

    // SIGKILL 9, SIGSTOP 19 and SIGSYS 31 give 0x100, 0x40000 and 0x40000000, which add up to the
    // asserted value.
    constexpr KernelSignalSet UNBLOCKABLE_SIGNALS = signal_bit(SIGKILL) | signal_bit(SIGSTOP) | signal_bit(SIGSYS);
    static_assert(UNBLOCKABLE_SIGNALS == 0x40040100);

    // The socket types a sandbox may refuse, with the creation flags and the
    // sequenced-packet bit cleared: stream and sequenced-packet sockets.
    constexpr u32 SOCKET_TYPE_MASK = ~static_cast<u32>(SOCK_CLOEXEC | SOCK_NONBLOCK | 4);

    constexpr u32 SHORTEST_ADDRESS = sizeof(sa_family_t);
    constexpr u32 LONGEST_ADDRESS = sizeof(sockaddr_un);

}

i64 emulate_empty_path_fstat(TrappedCall const& call)
{
    if (static_cast<int>(call.argument(3)) != AT_EMPTY_PATH)
        return -EACCES;
    // A null path skips the read and counts as empty.
    if (auto const* path = call.pointer_argument<char const>(1)) {
        char first_byte = 0;
        if (auto result = copy_through_pipe(&first_byte, path, 1); result < 0)
            return result;
        if (first_byte != '\0')
            return -EACCES;
    }
    // A raw system call, since the C library may build its own fstat on newfstatat, the very call
    // being answered.
    long result = ::syscall(__NR_fstat, static_cast<int>(call.argument(0)), call.argument(2));
    return result < 0 ? -errno : result;
}

i64 emulate_signal_mask(TrappedCall const& call)
{
    if (call.argument(3) != sizeof(KernelSignalSet))
        return -EINVAL;
    KernelSignalSet old_mask;
    std::memcpy(&old_mask, &call.context->uc_sigmask, sizeof(old_mask));
    KernelSignalSet new_mask = old_mask;
    if (auto const* set = call.pointer_argument<KernelSignalSet const>(1)) {
        KernelSignalSet requested;
        if (auto result = copy_through_pipe(&requested, set, sizeof(requested)); result < 0)
            return result;
        switch (static_cast<int>(call.argument(0))) {
        case SIG_BLOCK:
            new_mask = old_mask | requested;
            break;
        case SIG_UNBLOCK:
            new_mask = old_mask & ~requested;
            break;
        case SIG_SETMASK:
            new_mask = requested;
            break;
        default:
            return -EINVAL;
        }
    }
    // As in the kernel, the new mask holds even when the old one cannot be
    // stored.
    new_mask &= ~UNBLOCKABLE_SIGNALS;
    // The size is that of the kernel's eight-byte set, because glibc's sigset_t is larger.
    std::memcpy(&call.context->uc_sigmask, &new_mask, sizeof(new_mask));
    if (auto* old_set = call.pointer_argument<KernelSignalSet>(2))
        return copy_through_pipe(old_set, &old_mask, sizeof(old_mask));
    return 0;
}

i64 refuse_socket_creation(TrappedCall const& call)
{
    // SOCK_SEQPACKET is 5, and clearing the 4 leaves 1, which is SOCK_STREAM, so one comparison
    // covers both.
    if ((static_cast<u32>(call.argument(1)) & SOCKET_TYPE_MASK) == SOCK_STREAM)
        return -EACCES;
    return -ESOCKTNOSUPPORT;
}

i64 refuse_bind(TrappedCall const& call)
{
    if (static_cast<int>(call.argument(0)) < 0)
        return -EBADF;
    // Read as unsigned, a length of -1 becomes 4294967295 and fails the upper bound, so the copy
    // cannot overrun address.
    auto const length = static_cast<u32>(call.argument(2));
    if (length < SHORTEST_ADDRESS || length > LONGEST_ADDRESS)
        return -EINVAL;
    sockaddr_un address{};
    if (auto result = copy_through_pipe(&address, call.pointer_argument<void const>(1), length); result < 0)
        return result;
    return address.sun_family == AF_UNIX ? -EACCES : -EAFNOSUPPORT;
}

}
