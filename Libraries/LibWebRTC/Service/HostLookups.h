#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Runtime/OneShot.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace webrtc {

using HostAddresses = ak::Vector<ak::String>;

// Host names that the browser resolves for the service, which has no name
// resolution of its own in its sandbox: each lookup waits for the browser's
// answer under its id.
class HostLookups {
public:
    struct Lookup {
        std::uint64_t id;
        // Nothing arrives ("closed") when the lookup was cancelled or cleared.
        OneShotReceiver<HostAddresses> answer;
    };

    // Ids count up from 0.
    Lookup begin();
    // Delivers the answer to the lookup's waiter; an answer for an id that is
    // not waiting (never issued, answered, cancelled or cleared) is dropped.
    void complete(std::uint64_t id, HostAddresses);
    void cancel(std::uint64_t id);
    // Ends every waiting lookup.
    void clear();

private:
    using Pending = std::unordered_map<std::uint64_t, OneShotSender<HostAddresses>, std::hash<std::uint64_t>, std::equal_to<>,
        ak::Allocator<std::pair<std::uint64_t const, OneShotSender<HostAddresses>>>>;

    std::atomic<std::uint64_t> m_next_id{0};
    std::mutex m_mutex;
    Pending m_pending;
};

}
