/*
 * Lends shared buffers for decoded frames from a limited set of slots and keeps their total size
 * near a byte budget. try_acquire picks a slot, gives it a buffer of the right size and wraps it
 * in a HeldFrame; when the last reference to that goes, return_slot marks the slot idle and tells
 * the decoder that storage is available. One mutex guards the slots and the byte count, and the
 * private helpers other than return_slot expect it to be held already.
 */
#include <AK/Checked.h>
#include <AK/Try.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <LibMediaCodecs/VideoFramePool.h>
#include <new>

namespace Media {

ErrorOr<NonnullRefPtr<VideoFramePool>> VideoFramePool::try_create(u64 byte_budget)
{
    void* memory = TRY(try_allocate_object<VideoFramePool>());
    return adopt_ref(*::new (memory) VideoFramePool(byte_budget));
}

void VideoFramePool::set_storage_available_callback(Function<void()> callback)
{
    MutexLocker locker(m_mutex);
    // return_slot reads the callback without the mutex, so it must not change once a slot exists
    // that could be returned.
    VERIFY(m_slots.is_empty());
    m_storage_available_callback = move(callback);
}

ErrorOr<Optional<VideoFramePool::AcquiredFrame>, DecoderError> VideoFramePool::try_acquire(u64 byte_count)
{
    VERIFY(byte_count > 0);
    MutexLocker locker(m_mutex);

    // A buffer of exactly the right size is reused as it is; otherwise the
    // largest idle one (an empty slot counting as 0 bytes) is replaced.
    Optional<size_t> chosen;
    bool reuses_buffer = false;
    for (size_t index = 0; index < m_slots.size(); ++index) {
        auto const& slot = m_slots[index];
        if (slot.is_held)
            continue;
        if (slot.buffer.is_valid() && slot.buffer.size() == byte_count) {
            chosen = index;
            reuses_buffer = true;
            break;
        }
        if (!chosen.has_value() || slot.buffer.size() > m_slots[*chosen].buffer.size())
            chosen = index;
    }

    if (!chosen.has_value()) {
        // An empty result means wait for a frame to come back; it is not an error.
        if (m_slots.size() == max_slots)
            return OptionalNone{};
        m_slots.append(Slot{});
        chosen = m_slots.size() - 1;
    }
    auto& slot = m_slots[*chosen];

    if (!reuses_buffer) {
        Checked<u64> prospective_bytes = m_allocated_bytes;
        prospective_bytes -= slot.buffer.size();
        prospective_bytes += byte_count;
        bool const over_budget = prospective_bytes.has_overflow() || prospective_bytes.value() > m_byte_budget;
        // The budget refuses a request only once enough slots are held; below that the pool
        // exceeds it so that decoding can go on. With a budget of 100, 80 allocated and an idle 30
        // to replace, a request for 60 comes to 110 and is over.
        if (over_budget && held_slot_count() >= held_slots_that_enforce_budget)
            return OptionalNone{};

        // Made before the old buffer is dropped, so a failure leaves the slot and the byte count
        // as they were.
        auto buffer_or_error = Core::AnonymousBuffer::create_with_size(byte_count);
        if (buffer_or_error.is_error())
            return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, buffer_or_error.error().string_literal());
        drop_buffer(slot);
        slot.buffer = buffer_or_error.release_value();
        m_allocated_bytes += byte_count;
    }

    slot.is_held = true;
    // A new acquisition means the pool is in use again, which cancels an earlier
    // release_unheld_storage.
    m_release_on_return = false;
    // Comes after the slot is marked held, or trimming could drop the buffer about to be lent.
    trim_to_budget();

    auto const index = static_cast<u32>(*chosen);
    // The reference keeps the pool alive until the frame is returned. The slot is named by index
    // because appending slots may move them in memory.
    auto release = [pool = NonnullRefPtr<VideoFramePool>(*this), index] { pool->return_slot(index); };
    return AcquiredFrame{
        HeldFrame::create(slot.buffer, move(release)),
        slot.buffer.bytes().slice(0, byte_count),
    };
}

void VideoFramePool::release_unheld_storage()
{
    MutexLocker locker(m_mutex);
    // Held buffers cannot go yet; the flag makes return_slot drop them as they come back.
    m_release_on_return = true;
    for (auto& slot : m_slots) {
        if (!slot.is_held)
            drop_buffer(slot);
    }
}

u64 VideoFramePool::allocated_bytes() const
{
    MutexLocker locker(m_mutex);
    return m_allocated_bytes;
}

size_t VideoFramePool::slot_count() const
{
    MutexLocker locker(m_mutex);
    return m_slots.size();
}

Optional<size_t> VideoFramePool::largest_unheld_slot_with_buffer() const
{
    Optional<size_t> largest;
    for (size_t index = 0; index < m_slots.size(); ++index) {
        auto const& slot = m_slots[index];
        if (slot.is_held || !slot.buffer.is_valid())
            continue;
        if (!largest.has_value() || slot.buffer.size() > m_slots[*largest].buffer.size())
            largest = index;
    }
    return largest;
}

size_t VideoFramePool::held_slot_count() const
{
    size_t count = 0;
    for (auto const& slot : m_slots)
        count += slot.is_held ? 1 : 0;
    return count;
}

size_t VideoFramePool::slot_count_with_buffer() const
{
    size_t count = 0;
    for (auto const& slot : m_slots)
        count += slot.buffer.is_valid() ? 1 : 0;
    return count;
}

void VideoFramePool::drop_buffer(Slot& slot)
{
    // The slot itself stays and can be filled again, so indices in outstanding frames remain
    // right.
    m_allocated_bytes -= slot.buffer.size();
    slot.buffer = {};
}

// Sheds idle buffers, largest first, while over budget, but keeps a few so
// that a stream of same-sized frames still finds its buffers again.
void VideoFramePool::trim_to_budget()
{
    // The count includes held buffers, but only idle ones can be dropped, so the pool may stay
    // over budget.
    while (m_allocated_bytes > m_byte_budget && slot_count_with_buffer() >= buffers_kept_over_budget) {
        auto const largest = largest_unheld_slot_with_buffer();
        if (!largest.has_value())
            return;
        drop_buffer(m_slots[*largest]);
    }
}

void VideoFramePool::return_slot(u32 index)
{
    {
        MutexLocker locker(m_mutex);
        VERIFY(index < m_slots.size());
        auto& slot = m_slots[index];
        VERIFY(slot.is_held);
        slot.is_held = false;
        if (m_release_on_return)
            drop_buffer(slot);
    }
    // Called after the mutex is let go, so that whoever it wakes can acquire at once.
    if (m_storage_available_callback)
        m_storage_available_callback();
}

}
