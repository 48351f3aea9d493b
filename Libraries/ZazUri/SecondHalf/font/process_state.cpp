/*
 * Passes queued pending-font requests on to the font cascade lists, by id, and counts those that
 * were handled.
 */
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/FFI/ProcessState.h>
#include <ZazUri/SecondHalf/font/process_state.h>

namespace gfx::font {

namespace {

    // Its address is this half's identity.
    constexpr std::uint8_t process_state_identity = 0;

}

bool register_process_state()
{
    return gfx_register_process_state(&process_state_identity) == 1;
}

// Drain callback: requests must point to the vector that take_pending_font_requests passes in.
void collect_pending_font_request(void* requests, std::uint64_t id, std::uint8_t flag)
{
    static_cast<ak::Vector<PendingFontRequest>*>(requests)->push_back({id, flag});
}

bool notify_or_defer(std::uint64_t id, std::uint8_t flag)
{
    bool const handled = gfx_font_cascade_list_notify(id) == 1;
    // An unhandled id with any other flag is dropped.
    if (!handled && flag == GFX_PROCESS_STATE_REQUEST)
        gfx_process_state_push_notification(id);
    return handled;
}

std::size_t pump_pending_font_requests()
{
    std::size_t handled = 0;
    // The queue is drained into a vector before the first notification, so requests queued during
    // the loop wait for a later pump.
    for (auto const& request : take_pending_font_requests()) {
        if (notify_or_defer(request.id, request.flag))
            ++handled;
    }
    return handled;
}

ak::Vector<PendingFontRequest> take_pending_font_requests()
{
    ak::Vector<PendingFontRequest> requests;
    gfx_process_state_drain(&requests, collect_pending_font_request);
    return requests;
}

}
