#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/HeldFrame.h>

namespace Media {

// The shared-memory buffers that software-decoded frames are lent to the
// client in: at most max_slots of them, reused when a frame of the same size
// comes along, and kept near a byte budget. Frames are acquired on the
// decoding thread and returned on whichever thread drops their lease.
class VideoFramePool final : public AtomicRefCounted<VideoFramePool> {
public:
    static constexpr size_t max_slots = 8;
    // Below this many held frames the pool may go over its budget, so that a
    // stream of large frames can still be decoded.
    static constexpr size_t held_slots_that_enforce_budget = 4;
    // While over budget, idle buffers are dropped only while at least this
    // many slots own one.
    static constexpr size_t buffers_kept_over_budget = 5;

    static ErrorOr<NonnullRefPtr<VideoFramePool>> try_create(u64 byte_budget);

    // Called, outside the pool's lock, each time a frame comes back. Only
    // allowed before the first acquisition.
    void set_storage_available_callback(Function<void()>);

    struct AcquiredFrame {
        NonnullRefPtr<HeldFrame> frame;
        Bytes bytes;
    };

    // An empty result means that every slot is held or the budget is spent:
    // a frame coming back will call the storage-available callback. Failing
    // to make shared memory is an error instead, since with no frame lent
    // out nothing would ever call back.
    ErrorOr<Optional<AcquiredFrame>, DecoderError> try_acquire(u64 byte_count);

    // Drops every idle buffer now, and each lent one as soon as it comes
    // back, until the next acquisition.
    void release_unheld_storage();

    // What the pool holds right now.
    u64 allocated_bytes() const;
    size_t slot_count() const;

private:
    struct Slot {
        Core::AnonymousBuffer buffer;
        bool is_held{false};
    };

    explicit VideoFramePool(u64 byte_budget)
        : m_byte_budget(byte_budget)
    {
    }

    Optional<size_t> largest_unheld_slot_with_buffer() const;
    size_t held_slot_count() const;
    size_t slot_count_with_buffer() const;
    void drop_buffer(Slot&);
    void trim_to_budget();
    void return_slot(u32 index);

    mutable Mutex m_mutex;
    // Inline room for every slot the pool can have: adding a slot never
    // needs memory.
    Vector<Slot, max_slots> m_slots;
    Function<void()> m_storage_available_callback;
    bool m_release_on_return{false};
    u64 const m_byte_budget;
    u64 m_allocated_bytes{0};
};

}
