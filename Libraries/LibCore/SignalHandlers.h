#pragma once

#include <AK/Function.h>
#include <AK/HashMap.h>
#include <AK/RefCounted.h>
#include <AK/Types.h>
#include <signal.h>

namespace Core {

// The handler functions registered for one POSIX signal. While the signal has
// a record, a minimal handler counts its deliveries and wakes the signal
// owner's loop, which calls the functions from its wait step. Used only on
// the signal owner thread.
class SignalHandlers : public RefCounted<SignalHandlers> {
public:
    // Installs the counting handler for the signal.
    explicit SignalHandlers(int signal_number);
    // Puts back the disposition the signal had before.
    ~SignalHandlers();

    void add(u32 handler_id, Function<void(int)>);
    // True when this record held the id.
    bool remove(u32 handler_id);
    // Calls every function once; changes made meanwhile apply afterwards.
    void dispatch();

    bool is_empty() const { return m_handlers.is_empty(); }
    bool is_calling_handlers() const { return m_calling_handlers; }
    bool has_pending_additions() const;

private:
    int m_signal_number{0};
    sighandler_t m_previous_disposition{SIG_DFL};
    HashMap<u32, Function<void(int)>> m_handlers;
    // Made while the functions run: a non-empty function is an addition, an
    // empty one a removal.
    HashMap<u32, Function<void(int)>> m_pending_changes;
    bool m_calling_handlers{false};
};

// Handler ids start at 1 and are unique across all signals. Only the first
// thread of the process that registers may register, and its loop runs the
// handlers; a forked child rebinds to its first registering thread.
u32 register_signal_handler(int signal_number, Function<void(int)> handler);
void unregister_signal_handler(u32 handler_id);
// Run by the wait step of the signal owner thread.
void dispatch_pending_signals();
// The write end of the signal owner's wake pipe, -1 before any registration.
int signal_wake_pipe_write_fd();

}
