#include <LibWebRTC/Stack/StackThread.h>
#include <LibWebRTC/Stack/StackTimer.h>
#include <glib.h>

namespace webrtc::stack {

void StackTimer::start(std::uint32_t milliseconds, bool repeating, std::function<void()> callback)
{
    cancel();
    m_repeating = repeating;
    m_callback = std::move(callback);
    auto* source = g_timeout_source_new(milliseconds);
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&StackTimer::fire), this, nullptr);
    m_source_id = g_source_attach(source, StackThread::the().context());
    g_source_unref(source);
}

void StackTimer::cancel()
{
    if (m_source_id == 0)
        return;
    if (auto* source = g_main_context_find_source_by_id(StackThread::the().context(), m_source_id))
        g_source_destroy(source);
    m_source_id = 0;
}

int StackTimer::fire(void* data)
{
    auto* timer = static_cast<StackTimer*>(data);
    bool const repeating = timer->m_repeating;
    if (!repeating)
        timer->m_source_id = 0;
    // The callback may restart or cancel this timer, or destroy its owner,
    // which destroys this source: whatever is returned then is not read.
    auto callback = timer->m_callback;
    callback();
    return repeating ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}
