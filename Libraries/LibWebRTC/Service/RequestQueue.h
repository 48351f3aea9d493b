#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/PeerConnectionCreation.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <LibWebRTC/ServiceMessages.h>
#include <cstddef>
#include <deque>
#include <optional>
#include <variant>

namespace webrtc {

// A request that waits while a creation waits for its host lookups: one as
// received, or a creation whose registration is done.
using QueuedRequest = std::variant<WebRTC::Request, PendingCreation>;

// The requests that wait for a creation's host lookups, oldest first. At
// most max_pending_requests wait; a request beyond them is dropped and
// answered with its failure, so that the browser waits for nothing.
class RequestQueue {
public:
    static constexpr std::size_t max_pending_requests = 1024;

    explicit RequestQueue(ServiceState& state)
        : m_state(state)
    {
    }

    void push(QueuedRequest);
    std::optional<QueuedRequest> pop();
    bool is_empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

private:
    ServiceState& m_state;
    std::deque<QueuedRequest, ak::Allocator<QueuedRequest>> m_entries;
};

// The failure that answers a request dropped for want of room, where the
// request has an answer; the error of the send, if it failed.
inline constexpr std::string_view dropped_request_failure = "too many requests are waiting for a peer connection's host lookups";
Result<void> answer_dropped_request(ServiceState&, QueuedRequest const&);

}
