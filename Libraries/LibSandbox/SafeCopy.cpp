#include <LibSandbox/SafeCopy.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Sandbox {

// Moves exactly size bytes with one call of the transfer, retrying while
// interrupted; a short transfer means the kernel stopped at a bad address.
template<typename Transfer>
static i64 transfer_exactly(size_t size, Transfer transfer)
{
    ssize_t count;
    do {
        count = transfer();
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        return -errno;
    return static_cast<size_t>(count) == size ? 0 : -EFAULT;
}

i64 copy_through_pipe(void* destination, void const* source, size_t size)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) < 0)
        return -errno;
    i64 result = transfer_exactly(size, [&] { return ::write(pipe_fds[1], source, size); });
    if (result == 0)
        result = transfer_exactly(size, [&] { return ::read(pipe_fds[0], destination, size); });
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return result;
}

}
