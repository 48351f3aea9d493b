#include <LibCore/System.h>
#include <LibIPC/OwnedDescriptor.h>

namespace IPC {

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other)
{
    if (this != &other) {
        close();
        m_fd = exchange(other.m_fd, -1);
    }
    return *this;
}

void OwnedDescriptor::close()
{
    // Linux releases the descriptor even when close reports an error, and a
    // destructor has nobody to report it to.
    if (m_fd >= 0)
        (void)Core::System::close(exchange(m_fd, -1));
}

}
