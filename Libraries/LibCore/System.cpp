/*
 * Turns C library calls that report failure through a return value and errno into functions that
 * return ErrorOr. A typical path copies the name into a CString, makes the call and hands the
 * result to one of two helpers that read errno. No state is kept between calls; a few functions
 * build on others here, such as is_socket on fstat. The calls behind read, write and the sizing in
 * anon_create are repeated after EINTR, while poll, send or nanosleep hand that error to the
 * caller.
 */
#include <AK/Checked.h>
#include <AK/Try.h>
#include <AK/Vector.h>
#include <LibCore/System.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Core::System {

namespace {

    // A NUL-terminated copy of a path or name, alive for the duration of a call.
    class CString {
    public:
        static ErrorOr<CString> try_create(StringView text, StringView syscall_name)
        {
            // The C library would stop at an inner NUL and act on a different,
            // shorter name than the caller asked for.
            if (text.contains('\0'))
                return Error::from_syscall(syscall_name, EINVAL);
            CString copy;
            TRY(copy.m_characters.try_append(text.characters_without_null_termination(), text.length()));
            TRY(copy.m_characters.try_append('\0'));
            return copy;
        }

        // Points into this object, possibly into its inline storage, so it must not be kept past
        // the object's life or across a move.
        char const* characters() const { return m_characters.data(); }

    private:
        CString() = default;

        // A name of up to 255 bytes and its NUL fit inline; a longer one needs the heap, and
        // try_create reports a failed allocation as an error.
        Vector<char, 256> m_characters;
    };

    // Any negative result counts as failure. Nothing that may set errno can run between the call
    // and this check, or the error would name the wrong cause.
    template<typename T>
    ErrorOr<T> result_or_syscall_error(T result, StringView syscall_name)
    {
        if (result < 0)
            return Error::from_syscall(syscall_name, errno);
        return result;
    }

    // Repeats a call that a signal interrupted before it did anything.
    template<typename Call>
    auto retrying_while_interrupted(Call call)
    {
        decltype(call()) result;
        // errno counts only after a negative result, since a successful call may leave an old
        // EINTR in it.
        do {
            result = call();
        } while (result < 0 && errno == EINTR);
        return result;
    }

    ErrorOr<void> void_or_syscall_error(int result, StringView syscall_name)
    {
        if (result < 0)
            return Error::from_syscall(syscall_name, errno);
        return {};
    }

}

Optional<StringView> getenv(StringView name, bool secure)
{
    // A name that cannot be copied, for instance one with an inner NUL, reads as unset.
    auto copy = CString::try_create(name, "getenv"sv);
    if (copy.is_error())
        return {};
    // secure_getenv returns null when the process runs with raised privileges, as a setuid program
    // does, so the variable then looks unset.
    char const* value = secure ? ::secure_getenv(copy.value().characters()) : ::getenv(copy.value().characters());
    if (!value)
        return {};
    // The view borrows the environment's own storage, so changing or removing the variable later
    // can leave it dangling.
    return StringView::from_c_string(value);
}

ErrorOr<void> unsetenv(StringView name)
{
    auto copy = TRY(CString::try_create(name, "unsetenv"sv));
    if (::unsetenv(copy.characters()) < 0)
        return Error::from_errno(errno);
    return {};
}

ErrorOr<struct stat> fstat(int fd)
{
    struct stat result { };
    TRY(void_or_syscall_error(::fstat(fd, &result), "fstat"sv));
    return result;
}

ErrorOr<struct stat> stat(StringView path)
{
    if (path.is_null())
        return Error::from_syscall("stat"sv, EFAULT);
    auto copy = TRY(CString::try_create(path, "stat"sv));
    struct stat result { };
    TRY(void_or_syscall_error(::stat(copy.characters(), &result), "stat"sv));
    return result;
}

ErrorOr<int> fcntl(int fd, int command, FlatPtr argument)
{
    return result_or_syscall_error(::fcntl(fd, command, argument), "fcntl"sv);
}

ErrorOr<void> ioctl(int fd, unsigned long request, FlatPtr argument)
{
    return void_or_syscall_error(::ioctl(fd, request, argument), "ioctl"sv);
}

// Sizes a new memfd and then, if asked, fixes that size. The order matters: with the grow seal in
// place, ftruncate could no longer raise the file from its initial zero bytes.
static ErrorOr<void> size_and_seal(int fd, size_t size, bool sealed)
{
    // off_t is signed, so a size above INT64_MAX would turn negative in the cast below.
    if (size > static_cast<u64>(INT64_MAX))
        return Error::from_errno(EINVAL);
    if (retrying_while_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) < 0)
        return Error::from_errno(errno);
    if (sealed && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) < 0)
        return Error::from_errno(errno);
    return {};
}

ErrorOr<int> anon_create(size_t size, int options, bool sealed)
{
    unsigned flags = 0;
    if (options & O_CLOEXEC)
        flags |= MFD_CLOEXEC;
    // Without this flag the kernel creates the memfd with sealing forbidden, and adding the seals
    // in size_and_seal would fail with EPERM.
    if (sealed)
        flags |= MFD_ALLOW_SEALING;
    int fd = ::memfd_create("", flags);
    if (fd < 0)
        return Error::from_errno(errno);
    auto sized = size_and_seal(fd, size, sealed);
    if (sized.is_error()) {
        TRY(close(fd));
        return sized.release_error();
    }
    return fd;
}

ErrorOr<void> close(int fd)
{
    if (::close(fd) < 0 && errno != EINTR)
        return Error::from_syscall("close"sv, errno);
    return {};
}

ErrorOr<int> open(StringView path, int flags, mode_t mode)
{
    return openat(AT_FDCWD, path, flags, mode);
}

ErrorOr<int> openat(int directory_fd, StringView path, int flags, mode_t mode)
{
    if (path.is_null())
        return Error::from_syscall("open"sv, EFAULT);
    auto copy = TRY(CString::try_create(path, "open"sv));
    return result_or_syscall_error(::openat(directory_fd, copy.characters(), flags, mode), "open"sv);
}

ErrorOr<void> ftruncate(int fd, off_t length)
{
    return void_or_syscall_error(::ftruncate(fd, length), "ftruncate"sv);
}

ErrorOr<off_t> lseek(int fd, off_t offset, int whence)
{
    return result_or_syscall_error(::lseek(fd, offset, whence), "lseek"sv);
}

ErrorOr<void> mkdir(StringView path, mode_t mode)
{
    auto copy = TRY(CString::try_create(path, "mkdir"sv));
    return void_or_syscall_error(::mkdir(copy.characters(), mode), "mkdir"sv);
}

ErrorOr<void> access(StringView path, int mode)
{
    auto copy = TRY(CString::try_create(path, "access"sv));
    return void_or_syscall_error(::access(copy.characters(), mode), "access"sv);
}

ErrorOr<size_t> read(int fd, Bytes buffer)
{
    ssize_t const count = retrying_while_interrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
    // The cast comes after the error check; a -1 converted first would pass for a huge byte count.
    return static_cast<size_t>(TRY(result_or_syscall_error(count, "read"sv)));
}

// A short write is reported as its byte count and not as an error, so the caller has to write the
// rest.
ErrorOr<size_t> write(int fd, ReadonlyBytes buffer)
{
    ssize_t const count = retrying_while_interrupted([&] { return ::write(fd, buffer.data(), buffer.size()); });
    return static_cast<size_t>(TRY(result_or_syscall_error(count, "write"sv)));
}

ErrorOr<int> dup(int fd)
{
    return result_or_syscall_error(::fcntl(fd, F_DUPFD_CLOEXEC, 0), "dup"sv);
}

ErrorOr<size_t> send(int fd, ReadonlyBytes buffer, int flags)
{
    return static_cast<size_t>(TRY(result_or_syscall_error(::send(fd, buffer.data(), buffer.size(), flags), "send"sv)));
}

ErrorOr<size_t> sendmsg(int fd, msghdr const& message, int flags)
{
    return static_cast<size_t>(TRY(result_or_syscall_error(::sendmsg(fd, &message, flags), "sendmsg"sv)));
}

ErrorOr<size_t> recv(int fd, Bytes buffer, int flags)
{
    return static_cast<size_t>(TRY(result_or_syscall_error(::recv(fd, buffer.data(), buffer.size(), flags), "recv"sv)));
}

ErrorOr<size_t> recvmsg(int fd, msghdr& message, int flags)
{
    return static_cast<size_t>(TRY(result_or_syscall_error(::recvmsg(fd, &message, flags), "recvmsg"sv)));
}

ErrorOr<void> setsockopt(int fd, int level, int option, void const* value, socklen_t value_size)
{
    return void_or_syscall_error(::setsockopt(fd, level, option, value, value_size), "setsockopt"sv);
}

ErrorOr<void> socketpair(int domain, int type, int protocol, int fds[2])
{
    return void_or_syscall_error(::socketpair(domain, type, protocol, fds), "socketpair"sv);
}

ErrorOr<Array<int, 2>> pipe2(int flags)
{
    Array<int, 2> fds{};
    TRY(void_or_syscall_error(::pipe2(fds.data(), flags), "pipe2"sv));
    return fds;
}

ErrorOr<int> poll(Span<pollfd> fds, int timeout_ms)
{
    for (auto& entry : fds)
        entry.revents = 0;
    return result_or_syscall_error(::poll(fds.data(), fds.size(), timeout_ms), "poll"sv);
}

// The mask replaces the thread's own only for the wait, in one atomic step with it, so a signal
// that it unblocks cannot slip in just before the wait begins.
ErrorOr<int> ppoll(Span<pollfd> fds, timespec const* timeout, sigset_t const* signal_mask)
{
    for (auto& entry : fds)
        entry.revents = 0;
    return result_or_syscall_error(::ppoll(fds.data(), fds.size(), timeout, signal_mask), "ppoll"sv);
}

unsigned hardware_concurrency()
{
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, which ends up as 1 just like a count of 0.
    return count < 2 ? 1 : static_cast<unsigned>(count);
}

ErrorOr<ByteString> current_executable_path()
{
    // readlink writes no terminator. The zeroed array, with its last byte held back from the call,
    // supplies one, so the string ends where the target does.
    char path[4096] = {};
    if (::readlink("/proc/self/exe", path, sizeof(path) - 1) < 0 && errno != EINVAL)
        return Error::from_syscall("readlink"sv, errno);
    return ByteString(path);
}

ErrorOr<void> set_resource_limit(int resource, rlim_t limit)
{
    rlimit limits{};
    TRY(void_or_syscall_error(::getrlimit(resource, &limits), "getrlimit"sv));
    // A request above the hard limit is trimmed, not refused: with a hard limit of 4096, asking
    // for 10000 sets 4096. The hard limit itself is written back unchanged.
    limits.rlim_cur = limit < limits.rlim_max ? limit : limits.rlim_max;
    return void_or_syscall_error(::setrlimit(resource, &limits), "setrlimit"sv);
}

pid_t getpid()
{
    return ::getpid();
}

bool is_socket(int fd)
{
    // A descriptor that fstat rejects, such as a closed one, counts as no socket.
    auto result = fstat(fd);
    return !result.is_error() && S_ISSOCK(result.value().st_mode);
}

ErrorOr<void> sleep_ms(u32 milliseconds)
{
    // In microseconds the longest request no longer fits 32 bits, so the
    // sleep is computed in 64 bits and given to nanosleep.
    u64 const nanoseconds = static_cast<u64>(milliseconds) * 1'000'000;
    // 1500 ms is 1500000000 ns, which splits into 1 s and 500000000 ns. The remainder keeps
    // tv_nsec below one second, as nanosleep demands.
    timespec const request{
        .tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000),
        .tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000),
    };
    // A signal handler ends the sleep early with EINTR, and with no place given for the remainder,
    // the caller does not learn how much time was left.
    return void_or_syscall_error(::nanosleep(&request, nullptr), "nanosleep"sv);
}

ErrorOr<void> set_close_on_exec(int fd, bool enabled)
{
    // The current flags are read first so that only the close-on-exec bit changes in the write
    // back.
    int flags = TRY(fcntl(fd, F_GETFD));
    flags &= ~FD_CLOEXEC;
    if (enabled)
        flags |= FD_CLOEXEC;
    TRY(fcntl(fd, F_SETFD, flags));
    return {};
}

void immediate_exit(int status)
{
    ::_exit(status);
}

}
