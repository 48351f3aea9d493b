/*
 * Keeps a process-wide queue of flagged values, which the C functions fill and drain, and a small
 * table of registered identities.
 */
#include <AK/Assertions.h>
#include <AK/Atomic.h>
#include <AK/Singleton.h>
#include <ZazUri/FFI/ProcessState.h>
#include <ZazUri/ProcessState.h>

namespace Gfx {

static Singleton<ProcessStateQueue> s_process_state_queue;

ProcessStateQueue& ProcessStateQueue::the()
{
    return *s_process_state_queue;
}

void ProcessStateQueue::push(u64 value, u8 flag)
{
    MutexLocker locker(m_mutex);
    m_entries.append({value, flag});
}

Vector<ProcessStateQueue::Entry> ProcessStateQueue::take_all()
{
    MutexLocker locker(m_mutex);
    return move(m_entries);
}

}

// Filled once each and never cleared; nothing in the library reads them.
static constexpr size_t registration_slot_count = 3;
static Atomic<void const*> s_registration_slots[registration_slot_count];

extern "C" uint8_t gfx_register_process_state(void const* identity)
{
    for (auto& slot : s_registration_slots) {
        // Reset for each slot, because a failed exchange overwrites it with the slot's content.
        // That content then shows whether this identity was registered before.
        void const* expected = nullptr;
        if (slot.compare_exchange_strong(expected, identity) || expected == identity)
            return 1;
    }
    // Reached by a fourth distinct identity, when the three slots hold others.
    VERIFY_NOT_REACHED();
}

extern "C" void gfx_process_state_push(uint64_t value)
{
    Gfx::ProcessStateQueue::the().push(value, GFX_PROCESS_STATE_REQUEST);
}

extern "C" void gfx_process_state_push_notification(uint64_t value)
{
    Gfx::ProcessStateQueue::the().push(value, GFX_PROCESS_STATE_NOTIFICATION);
}

extern "C" void gfx_process_state_drain(void* context, GfxProcessStateDrainCallback callback)
{
    VERIFY(callback);
    // Taken out before the first callback, so no lock is held while callbacks run, and a value
    // pushed by one waits for the next drain.
    auto const entries = Gfx::ProcessStateQueue::the().take_all();
    for (auto const& entry : entries)
        callback(context, entry.value, entry.flag);
}
