#pragma once

#include <AK/Function.h>
#include <AK/RefCounted.h>
#include <AK/StringView.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <AK/Weakable.h>

namespace Core {

class Event;
class TimerEvent;

// The base of every object that an event loop delivers events to. It belongs
// to one thread: its reference count is not atomic, and its timer fires on the
// loop of the thread that started it.
class EventReceiver
    : public RefCounted<EventReceiver>
    , public Weakable<EventReceiver> {
public:
    virtual ~EventReceiver();

    virtual StringView class_name() const = 0;
    virtual void event(Event&);

    // Every receiver timer repeats until it is stopped.
    void start_timer(Duration interval);
    void stop_timer();
    bool has_timer() const { return m_timer_id != 0; }
    u64 timer_generation() const { return m_timer_generation; }

    // Runs the function on this thread's loop, keeping the receiver alive
    // until the function has run.
    void deferred_invoke(Function<void()>);

protected:
    EventReceiver() = default;

    virtual void timer_event(TimerEvent&) { }

private:
    FlatPtr m_timer_id{0};
    // Bumped by every start, so deliveries of an earlier start are ignored.
    u64 m_timer_generation{0};
};

}
