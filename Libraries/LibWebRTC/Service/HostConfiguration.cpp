/*
 * Turns the browser's JSON text into a HostConfiguration. The reader looks a member's name up in a
 * field table and hands its index to a callback, which reads the value into the matching member.
 * The first error ends the reading and is returned, so no half-filled configuration gets out.
 */
#include <LibWebRTC/Service/HostConfiguration.h>
#include <LibWebRTC/Service/JsonReader.h>
#include <array>

namespace webrtc {

namespace {

    // The order is tied to the switch in read_ice_server: index 0 is urls, 1 is username, and the
    // default case takes 2.
    constexpr std::array<std::string_view, 3> ice_server_fields{"urls", "username", "credential"};
    constexpr std::array<std::string_view, 5> host_configuration_fields{
        "ice_servers", "ice_transport_policy", "bundle_policy", "ice_candidate_pool_size", "host_candidates"};
    constexpr std::array<std::string_view, 2> host_candidates_names{"exposed", "obfuscated"};

    Result<ak::String> read_string(JsonReader& reader) { return reader.read_string(); }

    Result<RTCIceServer> read_ice_server(JsonReader& reader)
    {
        RTCIceServer server;
        WIRE_TRY(reader.read_record({"RTCIceServer", ice_server_fields}, [&](std::size_t field) -> Result<void> {
            switch (field) {
            case 0:
                server.urls = WIRE_TRY(reader.read_sequence<ak::String>(read_string));
                break;
            case 1:
                server.username = WIRE_TRY(reader.read_string());
                break;
            default:
                server.credential = WIRE_TRY(reader.read_string());
            }
            return {};
        }));
        return server;
    }

}

Result<HostConfiguration> HostConfiguration::from_json(std::string_view text)
{
    JsonReader reader{text};
    HostConfiguration configuration;
    WIRE_TRY(reader.read_record({"HostConfiguration", host_configuration_fields}, [&](std::size_t field) -> Result<void> {
        switch (field) {
        case 0:
            configuration.ice_servers = WIRE_TRY(reader.read_sequence<RTCIceServer>(read_ice_server));
            break;
        case 1:
            configuration.ice_transport_policy = WIRE_TRY(reader.read_string());
            break;
        case 2:
            configuration.bundle_policy = WIRE_TRY(reader.read_string());
            break;
        case 3:
            configuration.ice_candidate_pool_size = WIRE_TRY(reader.read_u8());
            break;
        default:
            configuration.host_candidates = static_cast<HostCandidates>(WIRE_TRY(reader.read_unit_variant("HostCandidates", host_candidates_names)));
        }
        return {};
    }));
    // Without this, text after the closing brace would be accepted.
    WIRE_TRY(reader.finish());
    return configuration;
}

}
