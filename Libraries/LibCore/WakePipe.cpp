#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Format.h>
#include <AK/Try.h>
#include <LibCore/WakePipe.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Core {

NonnullRefPtr<WakePipe> WakePipe::create()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) {
        warnln("\033[31;1mFailed to create event loop pipe:\033[0m {}", Error::from_syscall("pipe2"sv, errno));
        VERIFY_NOT_REACHED();
    }
    return adopt_ref(*new WakePipe(fds[0], fds[1]));
}

WakePipe::WakePipe(int read_fd, int write_fd)
    : m_fds{read_fd, write_fd}
{
}

WakePipe::~WakePipe()
{
    close(m_fds[0]);
    close(m_fds[1]);
}

int WakePipe::write_wake_word(int fd)
{
    int const word = 0;
    while (write(fd, &word, sizeof(word)) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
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
    char buffer[32];
    ssize_t nread;
    do {
        nread = read(m_fds[0], buffer, sizeof(buffer));
    } while (nread < 0 && errno == EINTR);
    if (nread < 0) {
        perror("EventLoopImplementationUnix::wait_for_events: read from wake pipe");
        VERIFY_NOT_REACHED();
    }
    VERIFY(nread > 0);
}

}
