#pragma once

// The process-wide queue shared with the first half, as this half uses it:
// lookups on any thread leave the ids of pending fonts they want loaded, and
// the thread that owns the pending fonts turns them into notifications.

#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <cstdint>

namespace gfx::font {

struct PendingFontRequest {
    std::uint64_t id{0};
    // GFX_PROCESS_STATE_REQUEST or GFX_PROCESS_STATE_NOTIFICATION.
    std::uint8_t flag{0};

    friend bool operator==(PendingFontRequest, PendingFontRequest) = default;
};

// Registers this half's identity with the first half; true on success.
bool register_process_state();

// The drain callback: requests is an ak::Vector<PendingFontRequest>.
void collect_pending_font_request(void* requests, std::uint64_t id, std::uint8_t flag);

// Asks the pending font with this id to load; when none lives and this was a
// request, it goes back on the queue as a notification, for a pending font
// that may be registered meanwhile. Returns whether one was asked.
bool notify_or_defer(std::uint64_t id, std::uint8_t flag);

// Notifies every queued id; an unhandled request comes back once as a
// notification, an unhandled notification is dropped. Returns how many were
// handled. Runs on the thread that owns the pending fonts.
std::size_t pump_pending_font_requests();

// Everything queued, in order, without notifying.
ak::Vector<PendingFontRequest> take_pending_font_requests();

}
