#include <LibCore/System.h>
#include <LibIPC/SharedDescriptor.h>

namespace IPC {

SharedDescriptor::~SharedDescriptor()
{
    // Linux releases the descriptor even when close reports an error.
    if (m_fd >= 0)
        (void)Core::System::close(m_fd);
}

}
