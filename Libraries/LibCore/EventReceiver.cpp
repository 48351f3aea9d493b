/*
 * Starts and stops a receiver's repeating timer and hands its queued deliveries to timer_event().
 * As a delivery may still be queued when the timer stops or restarts, every start takes a new
 * generation for event() to compare.
 */
#include <AK/Format.h>
#include <LibCore/Event.h>
#include <LibCore/EventLoop.h>
#include <LibCore/EventReceiver.h>

namespace Core {

EventReceiver::~EventReceiver()
{
    stop_timer();
}

void EventReceiver::start_timer(Duration interval)
{
    if (m_timer_id != 0) {
        dbgln("{} {:p} already has a timer!", class_name(), this);
        VERIFY_NOT_REACHED();
    }
    ++m_timer_generation;
    m_timer_id = EventLoop::register_timer(*this, interval, true);
}

void EventReceiver::stop_timer()
{
    if (m_timer_id == 0)
        return;
    EventLoop::unregister_timer(exchange(m_timer_id, 0));
}

void EventReceiver::deferred_invoke(Function<void()> function)
{
    Core::deferred_invoke([protector = NonnullRefPtr<EventReceiver>(*this), function = move(function)] {
        function();
    });
}

void EventReceiver::event(Event& event)
{
    switch (event.type()) {
    case Event::Type::Timer: {
        auto& timer_event = static_cast<TimerEvent&>(event);
        // A delivery still queued after a stop fails the first test; after a restart, an old one
        // carries generation 1 against 2 and fails the second.
        if (m_timer_id != 0 && timer_event.timer_generation() == m_timer_generation)
            this->timer_event(timer_event);
        return;
    }
    case Event::Type::Invalid:
        VERIFY_NOT_REACHED();
    default:
        return;
    }
}

}
