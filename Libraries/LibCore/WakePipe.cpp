/*
 * Wakes a thread that is blocked in its event loop by making a pipe readable. Wakers write a small
 * word into one end, and the waiting thread empties the other once its poll returns. Errors other
 * than a full pipe stop the process in both wake and drain.
 */
#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Format.h>
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibCore/WakePipe.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace Core {

NonnullRefPtr<WakePipe> WakePipe::create()
{
    // Without O_NONBLOCK, a wake-up sent to a full pipe would block the waker.
    auto fds = System::pipe2(O_CLOEXEC | O_NONBLOCK);
    if (fds.is_error()) {
        warnln("\033[31;1mFailed to create event loop pipe:\033[0m {}", fds.error());
        VERIFY_NOT_REACHED();
    }
    return adopt_ref(*new WakePipe(fds.value()[0], fds.value()[1]));
}

WakePipe::WakePipe(int read_fd, int write_fd)
    : m_fds{read_fd, write_fd}
{
}

WakePipe::~WakePipe()
{
    (void)System::close(m_fds[0]);
    (void)System::close(m_fds[1]);
}

int WakePipe::write_wake_word(int fd)
{
    int const word = 0;
    auto written = System::write(fd, {reinterpret_cast<u8 const*>(&word), sizeof(word)});
    return written.is_error() ? written.error().code() : 0;
}

void WakePipe::wake()
{
    int error = write_wake_word(m_fds[1]);
    if (error == 0 || error == EAGAIN)
        return;
    MUST(ErrorOr<void>(Error::from_syscall("write"sv, error)));
}

void WakePipe::drain()
{
    // Room for eight 4-byte words: of ten pending wake-ups, two stay for the next wait.
    u8 buffer[32];
    auto result = System::read(m_fds[0], buffer);
    if (result.is_error()) {
        errno = result.error().code();
        perror("EventLoopImplementationUnix::wait_for_events: read from wake pipe");
        VERIFY_NOT_REACHED();
    }
    size_t const nread = result.value();
    VERIFY(nread > 0);
}

}
