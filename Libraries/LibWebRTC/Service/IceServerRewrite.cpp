/*
 * Replaces the host names in ICE server URLs with addresses that were looked up beforehand.
 * ipv4_addresses reduces one answer to the list that a HostTable entry holds, and
 * rewrite_ice_servers then builds a new server list from the table; it does no lookup itself.
 */
#include <LibWebRTC/Service/IceServerRewrite.h>
#include <LibWebRTC/Service/IceUrl.h>
#include <LibWebRTC/Service/Logger.h>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace webrtc {

// The browser's answer keeps its IPv4 addresses only, in its order: ICE
// gathers over IPv4 alone.
ak::Vector<ak::String> ipv4_addresses(HostAddresses const& answer)
{
    ak::Vector<ak::String> addresses;
    for (auto const& text : answer) {
        in_addr address{};
        // IPv6 addresses and text that is no address fail here and are skipped, so the result can
        // be empty.
        if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
            continue;
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, dotted, sizeof(dotted));
        addresses.emplace_back(dotted);
    }
    return addresses;
}

// Every URL names an IPv4 address afterwards: one URL per address of a
// host name, none for IPv6.
void rewrite_ice_servers(RTCConfiguration& configuration, HostTable const& addresses)
{
    ak::Vector<RTCIceServer> servers;
    for (auto& server : configuration.ice_servers) {
        ak::Vector<ak::String> urls;
        for (auto const& url : server.urls) {
            auto parsed = IceUrl::parse(url);
            if (parsed.is_error())
                continue;
            auto resolved = parsed.release_value();
            switch (resolved.host_kind) {
            case IceHostKind::IPv4:
                // The original text is kept, not a serialized form, so a URL without a port stays
                // without one.
                urls.push_back(url);
                break;
            case IceHostKind::IPv6:
                log(LogLevel::Warn, service_log_target, "ignoring ICE server '", url, "': ICE only gathers over IPv4");
                break;
            case IceHostKind::Name: {
                // The comparison is exact, so the table has to spell the name as the parsed URL
                // does, letter case included.
                auto const entry = std::ranges::find_if(addresses, [&](auto const& host) { return host.first == resolved.host; });
                // A name without an entry gives no URL, the same as an entry with an empty address
                // list.
                if (entry == addresses.end())
                    break;
                for (auto const& address : entry->second) {
                    // Only the host changes between rounds; scheme, port and transport carry over.
                    // "turn:host" with two addresses gives two URLs, both on port 3478 with
                    // "?transport=udp".
                    resolved.host = address;
                    resolved.host_kind = IceHostKind::IPv4;
                    urls.push_back(resolved.serialize());
                }
                break;
            }
            }
        }
        if (urls.empty())
            continue;
        server.urls = std::move(urls);
        servers.push_back(std::move(server));
    }
    configuration.ice_servers = std::move(servers);
}

}
