#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Configuration.h>
#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/IceCandidate.h>
#include <LibWebRTC/Stack/States.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

using NiceAgent = struct _NiceAgent;

namespace webrtc::stack {

// One ICE transport over UDP and IPv4 (RFC 8445 with trickle), a NiceAgent on
// the stack thread's context with one stream of one component: media and
// data share it through BUNDLE and RTCP multiplexing.
class IceTransport {
public:
    // Remote candidates one connection takes at most.
    static constexpr std::size_t max_remote_candidates = 1000;

    struct Callbacks {
        std::function<void(IceCandidate const&)> on_local_candidate;
        std::function<void()> on_gathering_done;
        std::function<void(IceConnectionState)> on_state;
        std::function<void(std::span<std::uint8_t const>)> on_datagram;
    };

    static Result<std::unique_ptr<IceTransport>> create(Configuration const&, Callbacks);
    ~IceTransport();

    IceTransport(IceTransport const&) = delete;
    IceTransport& operator=(IceTransport const&) = delete;

    // What its events go to from now on.
    void set_callbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    void set_controlling(bool);
    // Gathers with these credentials; nothing happens on a second call.
    void gather(std::string_view ufrag, std::string_view pwd);
    bool has_gathered() const { return m_gathering_started; }
    // An ICE restart: new local credentials, checks start anew.
    void restart(std::string_view ufrag, std::string_view pwd);
    void set_remote_credentials(std::string_view ufrag, std::string_view pwd);
    // Candidates that this transport cannot use (IPv6, TCP, RTCP component,
    // mDNS names) are accepted and ignored; a host name is refused.
    Result<void> add_remote_candidate(IceCandidate const&);
    void remote_gathering_done();
    Result<void> send(std::span<std::uint8_t const>);
    void close();

    // The pair that carries the traffic, once checks chose one.
    std::optional<std::pair<IceCandidate, IceCandidate>> selected_pair() const;
    struct Counters {
        std::uint64_t packets_sent{0};
        std::uint64_t packets_received{0};
        std::uint64_t bytes_sent{0};
        std::uint64_t bytes_received{0};
        // Seconds since the Unix epoch.
        std::optional<double> last_packet_sent;
        std::optional<double> last_packet_received;
    };
    Counters const& counters() const { return m_counters; }

private:
    IceTransport(Configuration const&, Callbacks);

    static void on_candidate_entry(NiceAgent*, void* candidate, void* self);
    static void on_gathering_done_entry(NiceAgent*, unsigned stream, void* self);
    static void on_state_entry(NiceAgent*, unsigned stream, unsigned component, unsigned state, void* self);
    static void on_receive_entry(NiceAgent*, unsigned stream, unsigned component, unsigned length, char* data, void* self);

    void report_state(IceConnectionState);

    Configuration m_configuration;
    Callbacks m_callbacks;
    NiceAgent* m_agent{nullptr};
    unsigned m_stream{0};
    bool m_gathering_started{false};
    bool m_has_local_addresses{false};
    bool m_was_connected{false};
    IceConnectionState m_state{IceConnectionState::New};
    Counters m_counters;
    ak::Vector<ak::String> m_remote_candidate_keys;
    // Tasks posted for later hold it weakly: they do nothing once this is gone.
    std::shared_ptr<IceTransport*> m_alive;
};

}
