#pragma once

#include <AK/Platform.h>
#include <AK/StdLibExtras.h>

namespace IPC {

// Sole owner of one descriptor, -1 when it holds none: moving leaves -1
// behind, and destruction closes what is still held.
class OwnedDescriptor {
    AK_MAKE_NONCOPYABLE(OwnedDescriptor);

public:
    OwnedDescriptor(OwnedDescriptor&& other)
        : m_fd(exchange(other.m_fd, -1))
    {
    }
    OwnedDescriptor& operator=(OwnedDescriptor&&);
    ~OwnedDescriptor() { close(); }

    int fd() const { return m_fd; }
    // The caller owns the descriptor from now on.
    int take_fd() { return exchange(m_fd, -1); }

protected:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd)
        : m_fd(fd)
    {
    }

private:
    void close();

    int m_fd{-1};
};

}
