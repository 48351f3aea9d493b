#include <AK/Try.h>
#include <LibThreading/Thread.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t alternate_signal_stack_size = 64 * 1024;

// Fatal-signal handlers run on a stack of their own, so that a thread that
// overflowed its stack can still be reported. Each thread needs its own: the
// setting is per thread, and two crashing threads must not share one.
class AlternateSignalStack {
    AK_MAKE_NONCOPYABLE(AlternateSignalStack);
    AK_MAKE_NONMOVABLE(AlternateSignalStack);

public:
    AlternateSignalStack()
    {
        size_t const guard_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* memory = mmap(nullptr, guard_size + alternate_signal_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        // Without one the thread still runs; only a report of its stack
        // overflow would be lost.
        if (memory == MAP_FAILED)
            return;
        m_memory = memory;
        m_mapping_size = guard_size + alternate_signal_stack_size;
        // A handler that overruns the stack faults on the guard page instead
        // of writing over whatever lies below.
        stack_t stack{};
        stack.ss_sp = static_cast<u8*>(memory) + guard_size;
        stack.ss_size = alternate_signal_stack_size;
        if (mprotect(memory, guard_size, PROT_NONE) == 0 && sigaltstack(&stack, nullptr) == 0)
            m_installed = true;
    }

    ~AlternateSignalStack()
    {
        if (m_installed) {
            stack_t disabled{};
            disabled.ss_flags = SS_DISABLE;
            VERIFY(sigaltstack(&disabled, nullptr) == 0);
        }
        if (m_memory)
            VERIFY(munmap(m_memory, m_mapping_size) == 0);
    }

private:
    void* m_memory{nullptr};
    size_t m_mapping_size{0};
    bool m_installed{false};
};

}

namespace Threading {

// The kernel keeps at most 15 bytes of a thread's name.
static constexpr size_t max_thread_name_length = 15;

ErrorOr<NonnullRefPtr<Thread>> Thread::try_create(Action action, StringView name)
{
    void* memory = kmalloc(sizeof(Thread));
    if (!memory)
        return Error::from_errno(ENOMEM);
    return adopt_ref(*::new (memory) Thread(move(action), name));
}

Thread::Thread(Action action, StringView name)
    : m_action(move(action))
    , m_name(name)
{
}

Thread::~Thread()
{
    if (!needs_to_be_joined())
        return;
    dbgln("Destroying {} while it is still running undetached!", *this);
    // When the thread itself drops the last reference, a join would wait for
    // itself and fail, and nobody could ever reclaim the finished thread:
    // it lets the system do that instead.
    if (pthread_equal(pthread_self(), m_tid)) {
        ThreadState expected = ThreadState::Exited;
        if (m_state.compare_exchange_strong(expected, ThreadState::DetachedExited))
            VERIFY(pthread_detach(m_tid) == 0);
        return;
    }
    (void)join();
}

ErrorOr<void> Thread::try_start()
{
    VERIFY(!is_started());
    m_state.exchange(ThreadState::Running);

    pthread_attr_t attributes;
    VERIFY(pthread_attr_init(&attributes) == 0);
    if (m_stack_size != 0)
        VERIFY(pthread_attr_setstacksize(&attributes, m_stack_size) == 0);

    // The running thread holds a reference of its own until it has recorded
    // its exit, so its owner may drop the thread at any time.
    ref();
    int const result = pthread_create(&m_tid, &attributes, run, this);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        m_state.store(ThreadState::Startable);
        unref();
        return Error::from_errno(result);
    }
    return {};
}

void Thread::start()
{
    MUST(try_start());
}

void* Thread::run(void* argument)
{
    auto* thread = static_cast<Thread*>(argument);
    char name[max_thread_name_length + 1] = {};
    std::memcpy(name, thread->m_name.characters(), min(thread->m_name.length(), max_thread_name_length));
    pthread_setname_np(pthread_self(), name);

    intptr_t exit_value;
    {
        AlternateSignalStack const alternate_signal_stack;
        VERIFY(thread->m_action);
        exit_value = thread->m_action();
    }
    thread->did_exit();
    thread->unref();
    return reinterpret_cast<void*>(exit_value);
}

void Thread::did_exit()
{
    ThreadState found = ThreadState::Running;
    if (m_state.compare_exchange_strong(found, ThreadState::Exited))
        return;
    if (found != ThreadState::Detached) {
        dbgln("Thread logic bug: Found thread state {} while trying to set Exited state!", found);
        VERIFY_NOT_REACHED();
    }
    if (!m_state.compare_exchange_strong(found, ThreadState::DetachedExited)) {
        dbgln("Thread logic bug: Found thread state {} while trying to set ExitedDetached state!", found);
        VERIFY_NOT_REACHED();
    }
}

void Thread::detach()
{
    ThreadState found = ThreadState::Running;
    if (m_state.compare_exchange_strong(found, ThreadState::Detached)) {
        VERIFY(pthread_detach(m_tid) == 0);
        return;
    }
    // The thread finished first: it stays joinable, and its destruction
    // joins it.
    if (found == ThreadState::Exited)
        return;
    dbgln("Thread logic bug: trying to detach {} in state {}, which is neither Started nor Exited", this, found);
    VERIFY_NOT_REACHED();
}

ErrorOr<intptr_t> Thread::join()
{
    VERIFY(needs_to_be_joined());
    void* exit_value = nullptr;
    if (int result = pthread_join(m_tid, &exit_value); result != 0)
        return Error::from_errno(result);
    VERIFY(m_state == ThreadState::Exited);
    m_state.store(ThreadState::Joined);
    return reinterpret_cast<intptr_t>(exit_value);
}

}

ErrorOr<void> AK::Formatter<Threading::ThreadState>::format(FormatBuilder& builder, Threading::ThreadState state)
{
    using Threading::ThreadState;
    switch (state) {
    case ThreadState::Startable:
        return Formatter<StringView>::format(builder, "Startable"sv);
    case ThreadState::Running:
        return Formatter<StringView>::format(builder, "Running"sv);
    case ThreadState::Exited:
        return Formatter<StringView>::format(builder, "Exited"sv);
    case ThreadState::Detached:
        return Formatter<StringView>::format(builder, "Detached"sv);
    case ThreadState::DetachedExited:
        return Formatter<StringView>::format(builder, "DetachedExited"sv);
    case ThreadState::Joined:
        return Formatter<StringView>::format(builder, "Joined"sv);
    }
    VERIFY_NOT_REACHED();
}

ErrorOr<void> AK::Formatter<Threading::Thread>::format(FormatBuilder& builder, Threading::Thread const& thread)
{
    return Formatter<FormatString>::format(builder, "Thread \"{}\"({})"sv, thread.name(), static_cast<u64>(thread.tid()));
}
