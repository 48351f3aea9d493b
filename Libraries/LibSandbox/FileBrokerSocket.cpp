/*
 * Keeps the broker socket in one static, where any negative value counts as not running.
 */
#include <LibSandbox/FileBrokerSocket.h>

namespace Sandbox {

static int s_file_broker_socket = -1;

int file_broker_socket()
{
    return s_file_broker_socket;
}

bool is_file_broker_running()
{
    return s_file_broker_socket >= 0;
}

void set_file_broker_socket(int fd)
{
    s_file_broker_socket = fd;
}

}
