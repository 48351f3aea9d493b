#pragma once

#include <AK/Optional.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibCore/HeapAllocated.h>
#include <limits>

namespace Core {

class TimeoutSet;

// Something a thread's timeout set fires at a deadline. While it waits in the
// set's relative list, its fire time holds a delay from the next clock
// reading instead of a deadline.
class EventLoopTimeout {
    AK_MAKE_NONCOPYABLE(EventLoopTimeout);
    AK_MAKE_NONMOVABLE(EventLoopTimeout);
    CORE_MAKE_HEAP_ALLOCATED()

public:
    static constexpr i64 not_scheduled = std::numeric_limits<i64>::max();

    EventLoopTimeout() = default;
    virtual ~EventLoopTimeout() = default;

    // Called with the thread's loop mutex held; may schedule itself again.
    virtual void fire(TimeoutSet&, MonotonicTime now) = 0;

    MonotonicTime fire_time() const { return m_fire_time; }
    void set_fire_time(MonotonicTime fire_time) { m_fire_time = fire_time; }
    void set_delay(Duration delay) { m_fire_time = MonotonicTime::from_offset(delay); }
    Duration delay() const { return m_fire_time.offset_from_origin(); }

    bool is_scheduled() const { return m_index != not_scheduled; }

private:
    friend class TimeoutSet;

    MonotonicTime m_fire_time;
    // At 0 or above, the position in the heap; below 0, the complement of the
    // position in the relative list.
    i64 m_index{not_scheduled};
    // Breaks ties between equal deadlines: the one scheduled first fires first.
    u64 m_serial{0};
};

// One thread's timeouts: a binary min-heap of deadlines ordered by (fire
// time, serial), plus the timeouts that wait for the next clock reading to
// get a deadline. Each timeout records its own position, so removal needs no
// search. Used under the owning thread's loop mutex.
class TimeoutSet {
    AK_MAKE_NONCOPYABLE(TimeoutSet);
    AK_MAKE_NONMOVABLE(TimeoutSet);

public:
    TimeoutSet() = default;

    // The timeout's fire time is a deadline.
    void schedule_absolute(EventLoopTimeout&);
    // The timeout's fire time holds a delay from the next clock reading.
    void schedule_relative(EventLoopTimeout&);
    void absolutize_relative_timeouts(MonotonicTime now);

    Optional<MonotonicTime> next_timer_expiration() const;
    void unschedule(EventLoopTimeout&);
    // Fires every timeout due at now, earliest first.
    void fire_expired(MonotonicTime now);

    size_t size() const { return m_heap.size() + m_scheduled_timeouts.size(); }

private:
    static bool comes_before(EventLoopTimeout const&, EventLoopTimeout const&);

    void push_to_heap(EventLoopTimeout&);
    void place(size_t position, EventLoopTimeout&);
    void sift_up(size_t position, EventLoopTimeout&);
    void sift_down(size_t position, EventLoopTimeout&);
    EventLoopTimeout& pop_heap_root();

    Vector<EventLoopTimeout*, 8> m_heap;
    Vector<EventLoopTimeout*, 8> m_scheduled_timeouts;
    u64 m_next_serial{0};
};

}
