#pragma once

#include <AK/Function.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Time.h>
#include <LibCore/EventReceiver.h>

namespace Core {

// Calls on_timeout every interval while started, on the loop of the thread
// that started it. A loop that ran late fires it once, not once per missed
// period.
class Timer final : public EventReceiver {
public:
    static NonnullRefPtr<Timer> create(Duration interval, Function<void()> on_timeout);
    Timer(Duration interval, Function<void()> on_timeout);

    virtual StringView class_name() const override { return "Timer"sv; }

    void start();
    void stop();
    bool is_active() const { return m_active; }

    Duration interval() const { return m_interval; }
    // A running timer takes a new interval at its next firing.
    void set_interval(Duration);
    // A single-shot timer stops itself when it fires.
    void set_single_shot(bool single_shot) { m_single_shot = single_shot; }
    bool is_single_shot() const { return m_single_shot; }

    Function<void()> on_timeout;

private:
    virtual void timer_event(TimerEvent&) override;

    bool m_active{false};
    bool m_single_shot{false};
    bool m_interval_changed{false};
    Duration m_interval;
};

}
