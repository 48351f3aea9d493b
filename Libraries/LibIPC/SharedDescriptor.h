#pragma once

#include <AK/NonnullRefPtr.h>
#include <AK/RefCounted.h>

namespace IPC {

// One descriptor with shared ownership: it is closed with the last reference.
// The count is not atomic; holders shared between threads change hands under
// a lock.
class SharedDescriptor final : public RefCounted<SharedDescriptor> {
public:
    static NonnullRefPtr<SharedDescriptor> adopt_fd(int fd) { return adopt_ref(*new SharedDescriptor(fd)); }
    ~SharedDescriptor();

    int fd() const { return m_fd; }

private:
    explicit SharedDescriptor(int fd)
        : m_fd(fd)
    {
    }

    int m_fd{-1};
};

}
