#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/NonnullRefPtr.h>

namespace Core {

// The non-blocking pipe that interrupts a thread's wait. The thread and every
// loop made on it share it, and it closes only when the last of them lets go:
// a wake-up that comes after the thread has exited lands in a pipe nobody
// reads, never in a descriptor number that something else has reused.
class WakePipe : public AtomicRefCounted<WakePipe> {
public:
    // Stops the process when no pipe can be had: a loop cannot run without it.
    static NonnullRefPtr<WakePipe> create();
    ~WakePipe();

    int read_fd() const { return m_fds[0]; }
    int write_fd() const { return m_fds[1]; }

    // Callable from any thread. A full pipe wakes the reader anyway, so it is
    // not an error.
    void wake();
    // Reads at most 32 bytes; a longer backlog keeps the pipe readable for
    // the next wait. Only for the owning thread, after poll saw it readable.
    void drain();

    // Writes the 4-byte wake-up word; returns 0 or the errno of the failed
    // write. Async-signal-safe.
    static int write_wake_word(int fd);

private:
    WakePipe(int read_fd, int write_fd);

    int m_fds[2];
};

}
