/*
 * Creates the process-wide manager without a lock: racing threads may each build one, but a single
 * compare-exchange decides which one is published.
 */
#include <AK/Atomic.h>
#include <LibCore/EventLoopManager.h>
#include <LibCore/EventLoopManagerUnix.h>

namespace Core {

static Atomic<EventLoopManager*> s_event_loop_manager{nullptr};

EventLoopManager& EventLoopManager::the()
{
    if (auto* manager = s_event_loop_manager.load(AK::memory_order_acquire))
        return *manager;
    auto* created = new EventLoopManagerUnix;
    EventLoopManager* expected = nullptr;
    if (s_event_loop_manager.compare_exchange_strong(expected, created, AK::memory_order_acq_rel))
        return *created;
    // The failed exchange left the winner's pointer in expected.
    delete created;
    return *expected;
}

EventLoopManager::~EventLoopManager() = default;

}
