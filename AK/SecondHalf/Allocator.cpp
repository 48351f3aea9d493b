/*
 * Turns a failed allocation into a panic whose message gives the byte count.
 */
#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Panic.h>
#include <cstdio>

namespace ak {

void panic_allocation_failed(std::size_t size)
{
    // A stack buffer, so composing the message needs no container storage.
    char message[64];
    std::snprintf(message, sizeof(message), "memory allocation of %zu bytes failed", size);
    panic(message);
}

}
