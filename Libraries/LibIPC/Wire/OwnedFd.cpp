#include <AK/SecondHalf/Panic.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <unistd.h>

namespace wire {

OwnedFd::OwnedFd(int fd)
    : m_fd(fd)
{
    if (fd == -1)
        ak::panic("fd != -1");
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, moved_out);
    }
    return *this;
}

void OwnedFd::close()
{
    // Linux releases the descriptor even when close reports an error.
    if (m_fd != moved_out)
        (void)::close(std::exchange(m_fd, moved_out));
}

}
