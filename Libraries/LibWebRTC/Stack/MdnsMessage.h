#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <span>

namespace webrtc::stack {

inline constexpr std::uint16_t dns_type_a = 1;
inline constexpr std::uint16_t dns_type_aaaa = 28;
inline constexpr std::uint16_t dns_type_any = 255;
inline constexpr std::uint16_t dns_class_in = 1;
// mDNS's cache-flush bit on a unique record's class.
inline constexpr std::uint16_t mdns_cache_flush = 0x8000;
inline constexpr std::uint16_t dns_flag_response = 0x8000;
inline constexpr std::uint16_t dns_flag_authoritative = 0x0400;

struct MdnsQuestion {
    bool operator==(MdnsQuestion const&) const = default;

    // Dotted, without the final dot, as received (compare ignoring case).
    ak::String name;
    std::uint16_t type{dns_type_a};
    std::uint16_t klass{dns_class_in};
};

struct MdnsRecord {
    bool operator==(MdnsRecord const&) const = default;

    ak::String name;
    std::uint16_t type{dns_type_a};
    std::uint16_t klass{dns_class_in};
    std::uint32_t ttl{0};
    ak::Vector<std::uint8_t> data;
};

// A DNS message as mDNS (RFC 6762) uses it: questions and answers; the
// authority and additional records are skipped. Names may be compressed;
// every offset, label and length is checked against the message.
struct MdnsMessage {
    bool operator==(MdnsMessage const&) const = default;

    static Result<MdnsMessage> parse(std::span<std::uint8_t const>);
    // Names written whole, without compression.
    ak::Vector<std::uint8_t> serialize() const;

    std::uint16_t id{0};
    std::uint16_t flags{0};
    ak::Vector<MdnsQuestion> questions;
    ak::Vector<MdnsRecord> answers;
};

}
