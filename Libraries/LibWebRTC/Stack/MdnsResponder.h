#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/StackTimer.h>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>

using GSource = struct _GSource;

namespace webrtc::stack {

// Our mDNS on UDP 5353 and 224.0.0.251, on the stack thread: it answers for
// the ".local" names of our host candidates and resolves the peer's. The
// socket opens with the first connection that uses mDNS and stays for the
// process; a connection with mDNS disabled never opens it.
class MdnsResponder {
public:
    static MdnsResponder& the();

    // A fresh "<uuid>.local" name for a local IPv4 address, answered until
    // it is withdrawn.
    Result<ak::String> publish(std::string_view ipv4_address);
    void withdraw(std::string_view name);
    // The IPv4 address behind a ".local" name, or nothing within a second.
    void resolve(std::string_view name, std::function<void(std::optional<ak::String>)>);

    bool is_open() const { return m_fd >= 0; }
    // Messages that were not mDNS or could not be read.
    std::uint64_t malformed_messages() const { return m_malformed; }

private:
    MdnsResponder() = default;

    Result<void> open();
    void on_readable();
    void handle(std::span<std::uint8_t const>);
    void send(ak::Vector<std::uint8_t> const&);

    struct Published {
        ak::String name;
        std::array<std::uint8_t, 4> address;
    };
    struct PendingQuery {
        ak::String name;
        std::function<void(std::optional<ak::String>)> done;
        std::shared_ptr<StackTimer> timer;
    };

    int m_fd{-1};
    GSource* m_source{nullptr};
    ak::Vector<Published> m_published;
    ak::Vector<std::shared_ptr<PendingQuery>> m_queries;
    std::uint64_t m_malformed{0};
};

}
