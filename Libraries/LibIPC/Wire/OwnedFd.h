#pragma once

#include <utility>

namespace wire {

// Sole owner of one open descriptor, closed when the owner is dropped.
class OwnedFd {
public:
    // Adopting -1 is a bug of the caller and panics.
    explicit OwnedFd(int fd);
    OwnedFd(OwnedFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, moved_out))
    {
    }
    OwnedFd& operator=(OwnedFd&&) noexcept;
    OwnedFd(OwnedFd const&) = delete;
    OwnedFd& operator=(OwnedFd const&) = delete;
    ~OwnedFd() { close(); }

    int get() const { return m_fd; }
    // The caller owns the descriptor from now on.
    int release() { return std::exchange(m_fd, moved_out); }

private:
    static constexpr int moved_out = -1;

    void close();

    int m_fd;
};

}
