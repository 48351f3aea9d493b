#pragma once

namespace Sandbox {

// The sandboxed process's end of its socket to the file broker: -1 until the
// broker has started, then kept for the rest of the process's life. It is set
// before any seccomp program is built and read without locks afterwards,
// also from the SIGSYS handler.
int file_broker_socket();
bool is_file_broker_running();
void set_file_broker_socket(int fd);

}
