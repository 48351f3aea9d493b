/*
 * Runs a callback when an interval has passed, once or repeatedly; an interval changed while the
 * timer is active is only noted, and timer_event restarts the timer with it at the next firing.
 */
#include <LibCore/Timer.h>

namespace Core {

NonnullRefPtr<Timer> Timer::create(Duration interval, Function<void()> on_timeout)
{
    return make_ref_counted<Timer>(interval, move(on_timeout));
}

Timer::Timer(Duration interval, Function<void()> on_timeout)
    : on_timeout(move(on_timeout))
    , m_interval(interval)
{
}

void Timer::start()
{
    if (m_active)
        return;
    start_timer(m_interval);
    m_active = true;
}

void Timer::stop()
{
    if (!m_active)
        return;
    stop_timer();
    m_active = false;
}

void Timer::set_interval(Duration interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    if (m_active)
        m_interval_changed = true;
}

void Timer::timer_event(TimerEvent&)
{
    if (m_single_shot) {
        // Stopped before the callback runs, so the callback can call start again; start does
        // nothing while m_active is true.
        stop();
    } else if (m_interval_changed) {
        stop_timer();
        start_timer(m_interval);
        m_active = true;
        m_interval_changed = false;
    }
    if (on_timeout)
        on_timeout();
}

}
