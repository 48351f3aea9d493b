/*
 * Writes what was rejected, and why, to the debug log.
 */
#include <AK/Format.h>
#include <LibIPC/Stub.h>

namespace IPC {

void Stub::log_rejection(StringView what, StringView reason)
{
    dbgln("IPC: {} rejected: {}", what, reason);
}

}
