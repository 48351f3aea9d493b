#pragma once

#include <cstdint>
#include <functional>

namespace webrtc::stack {

// A one-shot or repeating timer on the stack thread's context; destroying or
// cancelling it removes it.
class StackTimer {
public:
    StackTimer() = default;
    ~StackTimer() { cancel(); }

    StackTimer(StackTimer const&) = delete;
    StackTimer& operator=(StackTimer const&) = delete;

    // Replaces a timer that is running. A repeating timer runs until it is
    // cancelled; the callback may cancel or restart it.
    void start(std::uint32_t milliseconds, bool repeating, std::function<void()>);
    void cancel();
    bool is_active() const { return m_source_id != 0; }

private:
    static int fire(void*);

    unsigned m_source_id{0};
    bool m_repeating{false};
    std::function<void()> m_callback;
};

}
