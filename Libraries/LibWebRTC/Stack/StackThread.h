#pragma once

#include <functional>

using GMainContext = struct _GMainContext;

namespace webrtc::stack {

// The one thread on which the stack's transports live: it iterates libnice's
// GMainContext and drives OpenSSL and usrsctp from there. It starts with the
// first peer connection and then runs for the life of the process.
class StackThread {
public:
    static StackThread& the();

    // Runs the task on the stack thread, after the tasks posted before it.
    void post(std::function<void()>);
    GMainContext* context() const { return m_context; }
    bool is_current() const;

private:
    StackThread();

    GMainContext* m_context{nullptr};
};

}
