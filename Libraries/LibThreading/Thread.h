#pragma once

#include <AK/Atomic.h>
#include <AK/AtomicRefCounted.h>
#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/Format.h>
#include <AK/Function.h>
#include <AK/NonnullRefPtr.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <pthread.h>

namespace Threading {

// Where a thread is in its life. Only atomic operations change it: the owner
// (start, detach, join) and the running thread (exit) race through
// compare-and-swap alone.
enum class ThreadState : u8 {
    Startable = 0,
    Running = 1,
    Exited = 2,
    Detached = 3,
    DetachedExited = 4,
    Joined = 5,
};

// A named system thread that runs one action. Its owner must join or detach
// it; any move the state machine does not allow stops the process.
class Thread final : public AtomicRefCounted<Thread> {
public:
    using Action = Function<intptr_t()>;

    static ErrorOr<NonnullRefPtr<Thread>> try_create(Action action, StringView name = {});
    ~Thread();

    ErrorOr<void> try_start();
    void start();
    void detach();
    // Waits for the thread and returns what its action returned.
    ErrorOr<intptr_t> join();

    // Applies from the next start on; 0 keeps the system's default.
    void set_stack_size(u64 stack_size) { m_stack_size = stack_size; }

    bool is_started() const { return state() != ThreadState::Startable; }
    bool needs_to_be_joined() const
    {
        auto const current = state();
        return current == ThreadState::Running || current == ThreadState::Exited;
    }

    ThreadState state() const { return m_state.load(); }
    ByteString const& name() const { return m_name; }
    pthread_t tid() const { return m_tid; }

private:
    Thread(Action action, StringView name);

    static void* run(void* thread);
    void did_exit();

    Action m_action;
    pthread_t m_tid{0};
    ByteString m_name;
    Atomic<ThreadState> m_state{ThreadState::Startable};
    u64 m_stack_size{0};
};

}

template<>
struct AK::Formatter<Threading::ThreadState> : AK::Formatter<StringView> {
    ErrorOr<void> format(FormatBuilder&, Threading::ThreadState);
};

template<>
struct AK::Formatter<Threading::Thread> : AK::Formatter<FormatString> {
    ErrorOr<void> format(FormatBuilder&, Threading::Thread const&);
};
