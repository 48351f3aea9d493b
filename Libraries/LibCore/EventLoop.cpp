/*
 * Ties one EventLoop to its thread through a thread-local pointer and forwards the work. Running,
 * quitting and deferred functions go to the loop's own implementation, while timers and notifiers
 * go to the shared EventLoopManager. The pointer is set on construction and cleared on
 * destruction, so a thread can have a new loop after the old one is gone.
 */
#include <LibCore/EventLoop.h>
#include <LibCore/EventLoopImplementation.h>
#include <LibCore/EventLoopManager.h>

namespace Core {

static thread_local EventLoop* s_current_event_loop = nullptr;

static EventLoop* current_event_loop()
{
    return s_current_event_loop;
}

EventLoop::EventLoop()
    : m_impl(EventLoopManager::the().make_implementation())
{
    VERIFY(!current_event_loop());
    s_current_event_loop = this;
}

EventLoop::~EventLoop()
{
    if (current_event_loop() == this)
        s_current_event_loop = nullptr;
}

EventLoop& EventLoop::current()
{
    VERIFY(current_event_loop());
    return *current_event_loop();
}

int EventLoop::exec()
{
    // A loop has to be run by the thread that constructed it.
    VERIFY(current_event_loop() == this);
    return m_impl->exec();
}

size_t EventLoop::pump(PumpMode mode)
{
    return m_impl->pump(mode);
}

void EventLoop::quit(int code)
{
    m_impl->quit(code);
}

void EventLoop::deferred_invoke(Function<void()> function)
{
    m_impl->deferred_invoke(move(function));
}

FlatPtr EventLoop::register_timer(EventReceiver& receiver, Duration interval, bool should_reload)
{
    return EventLoopManager::the().register_timer(receiver, interval, should_reload);
}

void EventLoop::unregister_timer(FlatPtr timer_id)
{
    EventLoopManager::the().unregister_timer(timer_id);
}

void EventLoop::register_notifier(Notifier& notifier)
{
    EventLoopManager::the().register_notifier(notifier);
}

void EventLoop::unregister_notifier(Notifier& notifier)
{
    EventLoopManager::the().unregister_notifier(notifier);
}

void deferred_invoke(Function<void()> function)
{
    // The calling thread must have a loop, or current() stops the process. To reach another
    // thread, call the member function on that thread's loop.
    EventLoop::current().deferred_invoke(move(function));
}

}
