#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <optional>
#include <string_view>

namespace webrtc::stack {

// The values line up with the service's description types.
enum class SdpType : std::uint8_t {
    Unspecified = 0,
    Offer,
    Pranswer,
    Answer,
    Rollback,
};

std::string_view sdp_type_name(SdpType);
// The exact lower-case names; anything else is nothing.
std::optional<SdpType> sdp_type_from_name(std::string_view);

enum class MediaKind : std::uint8_t {
    Audio,
    Video,
    Application,
    // Another media name: the section is kept, and answered as rejected.
    Other,
};

enum class DtlsSetup : std::uint8_t {
    ActPass,
    Active,
    Passive,
    HoldConn,
};

enum class MediaDirection : std::uint8_t {
    SendRecv,
    SendOnly,
    RecvOnly,
    Inactive,
};

// The attribute names ("sendrecv", "sendonly", "recvonly", "inactive"),
// exactly; anything else is nothing.
std::optional<MediaDirection> media_direction_from_name(std::string_view);

struct Fingerprint {
    bool operator==(Fingerprint const&) const = default;

    // Lower case, as "sha-256".
    ak::String algorithm;
    ak::Vector<std::uint8_t> digest;
};

// "sha-256 AB:CD:...", as a=fingerprint writes it.
ak::String fingerprint_text(Fingerprint const&);

// A line that the stack does not interpret, kept in order for the media
// negotiation and for writing the description back: its type letter and the
// text after "=" (for attributes, the text after "a=").
struct SdpLine {
    bool operator==(SdpLine const&) const = default;

    char type{'a'};
    ak::String value;
};

struct MediaSection {
    bool operator==(MediaSection const&) const = default;

    bool is_rejected() const { return port == 0 && !bundle_only; }

    MediaKind kind{MediaKind::Application};
    ak::String media;
    std::uint16_t port{9};
    std::optional<std::uint16_t> port_count;
    ak::String protocol;
    ak::Vector<ak::String> formats;

    std::optional<ak::String> mid;
    // The ICE and DTLS values hold the session-level ones where the section
    // gives none.
    std::optional<ak::String> ice_ufrag;
    std::optional<ak::String> ice_pwd;
    ak::Vector<ak::String> ice_options;
    std::optional<Fingerprint> fingerprint;
    std::optional<DtlsSetup> setup;
    std::optional<MediaDirection> direction;
    bool rtcp_mux{false};
    bool bundle_only{false};
    std::optional<std::uint16_t> sctp_port;
    std::optional<std::uint64_t> max_message_size;
    // Candidate attribute values, each starting with "candidate:".
    ak::Vector<ak::String> candidates;
    bool end_of_candidates{false};
    // c=, b=, i= and k= lines, and the attributes not named above.
    ak::Vector<SdpLine> other_lines;
};

// A session description (RFC 8866 with the attributes of RFC 8839, 8841,
// 8842, 8843 and 8122), read strictly: the line order of the grammar, CRLF or
// LF line ends, the attributes that a data-channel or media section needs.
struct SessionDescription {
    static constexpr std::uint64_t default_max_message_size = 65536;

    bool operator==(SessionDescription const&) const = default;

    // The error's message says what is wrong, naming the line.
    static Result<SessionDescription> parse(std::string_view);
    // CRLF line ends; session-wide ICE and DTLS values are written per
    // section.
    ak::String serialize() const;

    // The index of the section with this mid.
    std::optional<std::size_t> find_mid(std::string_view) const;

    ak::String origin_username{"-"};
    std::uint64_t session_id{0};
    std::uint64_t session_version{0};
    ak::String origin_address_type{"IP4"};
    ak::String origin_address{"0.0.0.0"};
    ak::String session_name{"-"};
    // i=, u=, e=, p=, c=, b=, t=, r=, z= and k= lines, in order.
    ak::Vector<SdpLine> timing_and_info_lines;
    bool ice_lite{false};
    // The mids of the first BUNDLE group; empty without one.
    ak::Vector<ak::String> bundle_mids;
    ak::Vector<SdpLine> other_attributes;
    ak::Vector<MediaSection> media;
};

}
