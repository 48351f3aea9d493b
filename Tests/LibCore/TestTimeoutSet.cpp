/*
 * Checks Core::TimeoutSet without an event loop or a real clock: the tests schedule recording
 * timeouts, hand the set made-up times in milliseconds and compare the ids in the order in which
 * they fired. Timeouts added through the fixture are numbered by their place in the sequence of
 * add calls, so an expected list reads as indices into the list of deadlines.
 */
#include <LibCore/TimeoutSet.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class RecordingTimeout final : public Core::EventLoopTimeout {
public:
    RecordingTimeout(int name, std::vector<int>& fired)
        : m_name(name)
        , m_fired(fired)
    {
    }

    void fire(Core::TimeoutSet&, MonotonicTime) override { m_fired.push_back(m_name); }

private:
    int m_name;
    std::vector<int>& m_fired;
};

MonotonicTime at(i64 milliseconds)
{
    return MonotonicTime::from_offset(Duration::from_milliseconds(milliseconds));
}

// The set is declared last and therefore destroyed first, while the timeouts that may still be
// scheduled in it are alive; they in turn go before the vector they write to.
struct Timeouts {
    std::vector<int> fired;
    std::vector<std::unique_ptr<RecordingTimeout>> timeouts;
    Core::TimeoutSet set;

    RecordingTimeout& add(i64 fire_at)
    {
        // The size is read before the element is appended, so the first timeout gets id 0 and each
        // id equals its index. Growing the vector moves only the pointers, so the returned
        // reference stays valid.
        auto& timeout = *timeouts.emplace_back(std::make_unique<RecordingTimeout>(static_cast<int>(timeouts.size()), fired));
        timeout.set_fire_time(at(fire_at));
        set.schedule_absolute(timeout);
        return timeout;
    }
};

}

TEST(TimeoutSet, FiresDueTimeoutsByDeadlineThenBySchedulingOrder)
{
    Timeouts t;
    for (i64 fire_at : {30, 10, 20, 10, 10, 5})
        t.add(fire_at);
    t.set.fire_expired(at(25));
    // Id 5 is due at 5, ids 1, 3 and 4 at 10, and id 2 at 20. Id 0, due at 30, is later than 25
    // and stays scheduled.
    EXPECT_EQ(t.fired, (std::vector<int>{5, 1, 3, 4, 2}));
    EXPECT_EQ(t.set.next_timer_expiration(), at(30));
}

TEST(TimeoutSet, UnschedulingFromAnyHeapPositionKeepsTheOthersInOrder)
{
    std::vector<i64> const deadlines{50, 10, 40, 20, 70, 30, 60, 10};
    for (size_t removed = 0; removed < deadlines.size(); ++removed) {
        Timeouts t;
        for (auto fire_at : deadlines)
            t.add(fire_at);
        t.set.unschedule(*t.timeouts[removed]);
        EXPECT_FALSE(t.timeouts[removed]->is_scheduled());
        t.set.fire_expired(at(1000));

        // Ids sorted by deadline: 1 and 7 share 10, then 20, 30, 40, 50, 60 and 70 follow. Only
        // the removed id may be absent.
        std::vector<int> expected{1, 7, 3, 5, 2, 0, 6, 4};
        std::erase(expected, static_cast<int>(removed));
        EXPECT_EQ(t.fired, expected) << "removed timeout " << removed;
    }
}

TEST(TimeoutSet, RelativeTimeoutsTakeTheirDeadlineFromTheNextClockReading)
{
    Timeouts t;
    t.add(15);
    RecordingTimeout soon{10, t.fired};
    RecordingTimeout later{11, t.fired};
    soon.set_delay(Duration::zero());
    later.set_delay(Duration::from_milliseconds(10));
    t.set.schedule_relative(later);
    t.set.schedule_relative(soon);
    EXPECT_EQ(t.set.next_timer_expiration(), at(15));

    // The zero delay becomes 8 and the delay of 10 becomes 18, which puts the absolute deadline of
    // 15 between them.
    t.set.absolutize_relative_timeouts(at(8));
    EXPECT_EQ(t.set.next_timer_expiration(), at(8));
    t.set.fire_expired(at(100));
    EXPECT_EQ(t.fired, (std::vector<int>{10, 0, 11}));
}

TEST(TimeoutSet, UnschedulingFromTheRelativeListFixesTheMovedEntry)
{
    Timeouts t;
    RecordingTimeout first{0, t.fired};
    RecordingTimeout second{1, t.fired};
    RecordingTimeout third{2, t.fired};
    for (auto* timeout : {&first, &second, &third}) {
        timeout->set_delay(Duration::zero());
        t.set.schedule_relative(*timeout);
    }
    t.set.unschedule(first);
    // The third moved into the first one's slot; removing it must find it there.
    t.set.unschedule(third);
    EXPECT_EQ(t.set.size(), 1u);
    t.set.absolutize_relative_timeouts(at(1));
    t.set.fire_expired(at(1));
    EXPECT_EQ(t.fired, (std::vector<int>{1}));
}
