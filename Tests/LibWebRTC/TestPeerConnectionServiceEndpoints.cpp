/*
 * Checks the message format spoken between the WebRTC service and the browser, byte by byte and in
 * both directions. Payload builds the expected bytes by hand, so that the decoders and encoders
 * are compared with an independent layout and not just with each other. The parameterised cases
 * feed mostly malformed input to the two decoders, and the later tests encode messages, post them
 * over a real transport pair and decode them at the other end. Descriptor counts taken before and
 * after show whether a path leaks the files attached to a message.
 */
#include "OpenDescriptors.h"
#include <LibIPC/Wire/ErrorText.h>
#include <LibWebRTC/Service/TransportPair.h>
#include <LibWebRTC/ServiceMessages.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;
using ClientEndpoint = PeerConnectionServiceClientEndpoint;
using ServiceEndpoint = PeerConnectionServiceEndpoint;
namespace Client = Messages::PeerConnectionServiceClient;
namespace Service = Messages::PeerConnectionService;

namespace {

// The ids that the browser's side has fixed.
static_assert(Service::InitTransportResponse::message_id == 2);
// The three synchronous answers have ids among the Service messages, next to the requests they
// answer, so they are decoded with decode_request and not with decode_client_message.
static_assert(Service::CreatePeerConnectionResponse::message_id == 4);
static_assert(Service::GetTransceiverSsrcResponse::message_id == 8);
static_assert(Service::HostLookupResult::message_id == 24);
// The two endpoints number their messages separately, and the ranges overlap: 9 is a request with
// an ICE restart flag on one side and Track on the other. An id therefore has a meaning only
// together with the magic in front of it.
static_assert(Client::IceCandidateError::message_id == 7);
static_assert(Client::DataChannelClosing::message_id == 22);
static_assert(Client::LookUpHost::message_id == 26);

// A payload written field by field, little-endian.
struct Payload {
    // Also writes booleans and the tag of an optional field: 0 for absent with nothing after it, 1
    // for present with the value following.
    Payload& u8(std::uint8_t value)
    {
        bytes.push_back(value);
        return *this;
    }
    Payload& u16(std::uint16_t value) { return number(value); }
    Payload& u32(std::uint32_t value) { return number(value); }
    Payload& u64(std::uint64_t value) { return number(value); }
    // A length, then the bytes: a ByteBuffer, or a String of any bytes.
    Payload& sized(std::vector<std::uint8_t> const& content)
    {
        // The length counts bytes, not characters, and takes four bytes itself. There is no
        // terminator, so text("c") gives 01 00 00 00 63 and an empty text gives four zero bytes.
        u32(static_cast<std::uint32_t>(content.size()));
        bytes.insert(bytes.end(), content.begin(), content.end());
        return *this;
    }
    Payload& text(std::string const& content) { return sized(std::vector<std::uint8_t>(content.begin(), content.end())); }

    // The width written is the width of T, which is why callers use the named wrappers: a plain
    // literal passed here would be deduced as int and take four bytes, whatever the field needs.
    template<typename T>
    Payload& number(T value)
    {
        std::uint8_t raw[sizeof(T)];
        // Copies the value as the host stores it in memory, which is the wire's order on a
        // little-endian host.
        std::memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
        return *this;
    }

    // The writers return a reference to the same payload, often a temporary, so a chain has to
    // take its bytes, or copy the payload, within the same expression.
    std::vector<std::uint8_t> bytes;
};

// The eight-byte header: the endpoint's magic, then the message id. The fields follow directly,
// without a length for the whole message.
Payload request(std::uint32_t id) { return Payload{}.u32(ServiceEndpoint::magic).u32(id); }
Payload client_message(std::uint32_t id) { return Payload{}.u32(ClientEndpoint::magic).u32(id); }

// Opens real descriptors, because a decoder that forgot to close one would otherwise not show in
// open_descriptor_count(). The returned vector owns them, and a count of 0 gives an empty one.
ak::Vector<wire::OwnedFd> memory_files(size_t count)
{
    ak::Vector<wire::OwnedFd> fds;
    for (size_t i = 0; i < count; ++i)
        fds.emplace_back(::memfd_create("attached", MFD_CLOEXEC));
    return fds;
}

std::string text_of(wire::DecodeError const& error)
{
    auto text = wire::error_text(error);
    return {text.begin(), text.end()};
}

enum class Endpoint {
    Service,
    Client,
};

// The error text and message id that a decoder gave, or "decoded".
template<typename Result>
std::string outcome_of(Result result)
{
    if (!result.is_error())
        return "decoded";
    // The id is there only once the header has been read and its magic accepted. A message cut at
    // seven bytes or one with the wrong magic therefore gives the bare error text.
    auto const& error = result.error();
    auto text = text_of(error.error);
    // Tests for presence and not for a nonzero id, so a message with id 0 still gets its "in
    // message 0".
    if (error.message_id.has_value())
        text += " in message " + std::to_string(*error.message_id);
    return text;
}

// The descriptors are opened and handed over inside the call, and the decoder's result is gone by
// the end of the caller's statement. Whatever is still open after that has leaked.
std::string decode_outcome(Endpoint endpoint, std::vector<std::uint8_t> const& bytes, size_t descriptors)
{
    if (endpoint == Endpoint::Service)
        return outcome_of(WebRTC::decode_request(bytes, memory_files(descriptors)));
    return outcome_of(WebRTC::decode_client_message(bytes, memory_files(descriptors)));
}

struct DecodeCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made only of
    // letters, digits and underscores.
    char const* name;
    Endpoint endpoint;
    std::vector<std::uint8_t> bytes;
    // How many open files accompany the bytes. It matters to the result too, since the limit on a
    // length counts them as well as the remaining bytes.
    size_t descriptors;
    std::string outcome;
};

class EndpointDecoding : public ::testing::TestWithParam<DecodeCase> { };

// Every outcome closes the descriptors that came with the message.
TEST_P(EndpointDecoding, GivesItsOutcomeAndClosesTheDescriptors)
{
    auto const& test_case = GetParam();
    // Counted before the decoder's descriptors are opened, so that equality afterwards means that
    // each of them was closed, on success as well as on failure.
    size_t const descriptors_before = open_descriptor_count();
    EXPECT_EQ(decode_outcome(test_case.endpoint, test_case.bytes, test_case.descriptors), test_case.outcome);
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// Cuts a payload short; count must not exceed its size. Seven bytes of a bare header leave the
// magic whole and the id one byte short.
std::vector<std::uint8_t> first_bytes(Payload const& payload, size_t count)
{
    return {payload.bytes.begin(), payload.bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// With three bytes left, a length of 5 is too large beside one descriptor (3 + 1 = 4) but passes
// the limit beside two (3 + 2 = 5), and then fails for want of bytes. A list count has no such
// check of its own: for a count of 3, the eight zero bytes are read as two empty texts, and the
// third length hits the end. Bytes after the last field are ignored. Overlong UTF-8 is refused,
// while an encoded surrogate is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, EndpointDecoding,
    ::testing::Values(
        DecodeCase{"SevenBytes", Endpoint::Service, first_bytes(request(5), 7), 0, "UnexpectedEnd"},
        DecodeCase{"HeaderWithoutItsField", Endpoint::Service, request(5).bytes, 1, "UnexpectedEnd in message 5"},
        DecodeCase{"WrongMagic", Endpoint::Service, client_message(5).u64(1).bytes, 0, "InvalidValue(\"endpoint magic\")"},
        DecodeCase{"MessageId0", Endpoint::Service, request(0).u64(1).bytes, 0, "InvalidValue(\"message ID\") in message 0"},
        DecodeCase{"MessageId25", Endpoint::Service, request(25).u64(1).bytes, 2, "InvalidValue(\"message ID\") in message 25"},
        DecodeCase{"IceRestartOf2", Endpoint::Service, request(9).u64(1).u64(2).u8(2).bytes, 0, "InvalidBool(2) in message 9"},
        DecodeCase{"SdpMidTagOf2", Endpoint::Service, request(13).u64(1).u64(2).text("c").u8(2).bytes, 0, "InvalidBool(2) in message 13"},
        DecodeCase{"OverlongUtf8", Endpoint::Service, request(11).u64(1).u64(2).sized({0xC0, 0x80}).text("").bytes, 0, "InvalidUtf8 in message 11"},
        DecodeCase{"SurrogateUtf8", Endpoint::Service, request(11).u64(1).u64(2).sized({0xED, 0xA0, 0x80}).text("").bytes, 0, "decoded"},
        // A length may run into the descriptors, but not past them.
        DecodeCase{"LengthPastBytesAndDescriptors", Endpoint::Service, request(3).u64(1).u32(5).u8('a').u8('b').u8('c').bytes, 1, "SizeTooLarge(5) in message 3"},
        DecodeCase{"LengthPastBytesOnly", Endpoint::Service, request(3).u64(1).u32(5).u8('a').u8('b').u8('c').bytes, 2, "UnexpectedEnd in message 3"},
        DecodeCase{"AddressCountOf0", Endpoint::Service, request(24).u64(1).u32(0).bytes, 0, "decoded"},
        DecodeCase{"AddressCountBeyondItsLengths", Endpoint::Service, request(24).u64(1).u32(3).u64(0).bytes, 0, "UnexpectedEnd in message 24"},
        DecodeCase{"TrailingBytes", Endpoint::Service, request(5).u64(1).u32(0xFFFFFFFF).bytes, 3, "decoded"},
        DecodeCase{"ResponseFromTheBrowser", Endpoint::Service, request(8).u32(77).bytes, 0, "decoded"},
        DecodeCase{"ClientWrongMagic", Endpoint::Client, request(1).bytes, 0, "InvalidValue(\"endpoint magic\")"},
        DecodeCase{"ClientMessageId27", Endpoint::Client, client_message(27).u64(1).bytes, 0, "InvalidValue(\"message ID\") in message 27"},
        DecodeCase{"ClientCandidateTagOf2", Endpoint::Client, client_message(6).u64(1).u8(2).bytes, 1, "InvalidBool(2) in message 6"},
        DecodeCase{"StreamCountBeyondItsLengths", Endpoint::Client, client_message(9).u64(1).u64(2).u64(3).text("audio").u32(3).u64(0).bytes, 0, "UnexpectedEnd in message 9"},
        DecodeCase{"LastClientMessage", Endpoint::Client, client_message(26).u64(1).text("example.org").bytes, 1, "decoded"}),
    [](auto const& info) { return std::string(info.param.name); });

// Neighbouring fields of one type get different values where possible, so that two fields read in
// swapped order would give an unequal message.
TEST(PeerConnectionServiceEndpoints, DecodesFieldsInWireOrder)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        WebRTC::Request expected;
    };
    // In the data channel case, the bytes after "chat" read as: ordered, a packet lifetime present
    // with 500, retransmits absent, protocol "p", not negotiated, an id present with 9. The
    // surrogate bytes in the local description must come through unchanged and not be replaced.
    Case const cases[] = {
        {request(13).u64(1).u64(2).text("candidate:1").u8(0).u8(0).u8(0).bytes,
            Service::AddIceCandidate{1, 2, "candidate:1", {}, {}, {}}},
        {request(13).u64(1).u64(2).text("c").u8(1).text("0").u8(1).u32(7).u8(1).text("frag").bytes,
            Service::AddIceCandidate{1, 2, "c", "0", 7, "frag"}},
        {request(11).u64(3).u64(4).sized({0xED, 0xA0, 0x80}).text("v=0").bytes,
            Service::SetLocalDescription{3, 4, "\xED\xA0\x80", "v=0"}},
        {request(20).u64(1).u64(2).text("chat").u8(1).u8(1).u16(500).u8(0).text("p").u8(0).u8(1).u16(9).bytes,
            Service::CreateDataChannel{1, 2, "chat", true, 500, {}, "p", false, 9}},
        {request(24).u64(6).u32(2).text("192.0.2.1").text("::1").bytes,
            Service::HostLookupResult{6, {"192.0.2.1", "::1"}}},
        {request(19).u64(5).u32(20000).sized({1, 2, 3}).bytes,
            Service::AudioTrackEncodedFrame{5, 20000, {1, 2, 3}}},
        {request(8).u32(77).bytes, Service::GetTransceiverSsrcResponse{77}},
    };
    for (auto const& test_case : cases) {
        auto decoded = WebRTC::decode_request(test_case.bytes, {});
        // Stops the test at the first failure, because value() is read next and needs a decoded
        // message.
        ASSERT_FALSE(decoded.is_error()) << text_of(decoded.error().error);
        // The variant's index starts at 0 and the ids at 1, so GetTransceiverSsrcResponse at index
        // 7 is reported as message 8.
        EXPECT_TRUE(decoded.value() == test_case.expected) << "message " << test_case.expected.index() + 1;
    }
}

template<typename Endpoint>
std::vector<std::uint8_t> encoded(typename Endpoint::Message const& message)
{
    wire::Encoder encoder;
    // EXPECT and not ASSERT, since the ASSERT macros return without a value and so cannot be used
    // in a function that returns one.
    EXPECT_FALSE(Endpoint::encode_message(encoder, message).is_error());
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

template<typename Endpoint, typename Decode, size_t... Indices>
void expect_every_message_round_trips(Decode decode, std::index_sequence<Indices...>)
{
    // An ASSERT in here leaves only the lambda, so one failing message does not keep the ones
    // after it from being tried. The messages come value-initialised from the fold below: numbers
    // are zero, texts and lists empty, optional fields absent.
    auto const round_trip = [&](typename Endpoint::Message const& message) {
        auto bytes = encoded<Endpoint>(message);
        // Guards the next line, which would read past the end if the header were incomplete.
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8), Payload{}.u32(Endpoint::magic).u32(message.index() + 1).bytes);
        auto decoded = decode(bytes, {});
        ASSERT_FALSE(decoded.is_error()) << "message " << message.index() + 1;
        EXPECT_TRUE(decoded.value() == message) << "message " << message.index() + 1;
    };
    (round_trip(typename Endpoint::Message{std::in_place_index<Indices>}), ...);
}

// Ids count up in the declared order, and every message decodes back to
// what was encoded.
TEST(PeerConnectionServiceEndpoints, EveryMessageRoundTrips)
{
    // The indices come from the variant's own size, so an added message is covered without an edit
    // here. Only the totals below must then be changed.
    expect_every_message_round_trips<ServiceEndpoint>(WebRTC::decode_request, std::make_index_sequence<std::variant_size_v<WebRTC::Request>>());
    expect_every_message_round_trips<ClientEndpoint>(WebRTC::decode_client_message, std::make_index_sequence<std::variant_size_v<WebRTC::ClientMessage>>());
    // Pins the totals, so that a message added or removed on one side is noticed even when it
    // round-trips.
    EXPECT_EQ(std::variant_size_v<WebRTC::Request>, 24u);
    EXPECT_EQ(std::variant_size_v<WebRTC::ClientMessage>, 26u);
}

TEST(PeerConnectionServiceEndpoints, EncodesTheWireLayout)
{
    // The end of the candidates: three absent fields after the pc_id.
    EXPECT_EQ(encoded<ClientEndpoint>(Client::IceCandidate{0x0102, {}, {}, {}}),
        client_message(6).u64(0x0102).u8(0).u8(0).u8(0).bytes);
    // An eight-byte header, then eight bytes of pc_id and three one-byte tags: absent fields take
    // no room beyond their tag.
    EXPECT_EQ(encoded<ClientEndpoint>(Client::IceCandidate{1, {}, {}, {}}).size(), 8u + 11u);
    EXPECT_EQ(encoded<ClientEndpoint>(Client::RtpPacket{1, 2, 3, 4, 5, 96, {0xAA, 0xBB}}),
        client_message(11).u64(1).u64(2).u32(3).u32(4).u16(5).u8(96).sized({0xAA, 0xBB}).bytes);
    // The list is its count followed by each text with its own length, so the empty second stream
    // still takes four bytes.
    EXPECT_EQ(encoded<ClientEndpoint>(Client::Track{1, 2, 0, "video", {"a", ""}}),
        client_message(9).u64(1).u64(2).u64(0).text("video").u32(2).text("a").text("").bytes);
    // The channel id is 2^32, which would become 0 if it were cut to 32 bits. The final id of 0 is
    // written as tag 1 and then two zero bytes, which keeps it distinct from an absent id.
    EXPECT_EQ(encoded<ClientEndpoint>(Client::RemoteDataChannel{1, 4294967296, "l", false, {}, 3, "", true, 0}),
        client_message(18).u64(1).u64(4294967296).text("l").u8(0).u8(0).u8(1).u16(3).text("").u8(1).u8(1).u16(0).bytes);
    // An empty text or buffer is still sent as a zero length.
    EXPECT_EQ(encoded<ClientEndpoint>(Client::DataChannelTextMessage{7, ""}), client_message(20).u64(7).u32(0).bytes);
    EXPECT_EQ(encoded<ClientEndpoint>(Client::DataChannelBinaryMessage{7, {}}), client_message(21).u64(7).u32(0).bytes);
}

// A sender, and the message that the browser decodes from what it posted.
struct SenderCase {
    // Compared with what was decoded, and also the source of its index in failure messages.
    WebRTC::ClientMessage expected;
    // Kept as a function so that the same sender can be run twice: once on a working transport and
    // again after shutdown.
    std::function<wire::SendResult(PeerConnectionServiceClientProxy const&)> post;
};

template<typename Message, typename Post>
SenderCase sender(Message message, Post post)
{
    // The closure keeps its own copy of the message and takes the arguments from it, so what is
    // posted and what is expected cannot drift apart, and the case can outlive this call.
    return {message, [message, post](PeerConnectionServiceClientProxy const& proxy) { return post(proxy, message); }};
}

// IceCandidateError and DataChannelClosing have no entry, which is why there are 24 cases for 26
// client messages; the round-trip test still covers those two. Some values sit at the edge of
// their type, such as SSRC 0xFFFFFFFF, sequence number 65535 and channel id 2^32.
std::vector<SenderCase> every_sender()
{
    using Proxy = PeerConnectionServiceClientProxy;
    using wire::field_view;
    return {
        sender(Client::StatsReport{1, 2, "{\"a\":1}", ""}, [](Proxy const& p, auto const& m) { return p.post_stats_report(m.pc_id, m.request_id, m.json, m.error); }),
        sender(Client::SignalingStateChanged{1, "HaveLocalOffer"}, [](Proxy const& p, auto const& m) { return p.post_signaling_state_changed(m.pc_id, m.state); }),
        sender(Client::PeerConnectionStateChanged{1, "failed"}, [](Proxy const& p, auto const& m) { return p.post_peer_connection_state_changed(m.pc_id, m.state); }),
        sender(Client::IceGatheringStateChanged{1, "Complete"}, [](Proxy const& p, auto const& m) { return p.post_ice_gathering_state_changed(m.pc_id, m.state); }),
        sender(Client::IceConnectionStateChanged{1, "Connected"}, [](Proxy const& p, auto const& m) { return p.post_ice_connection_state_changed(m.pc_id, m.state); }),
        sender(Client::IceCandidate{1, "candidate:1 1 udp 1 192.0.2.1 9 typ host", "0", 0}, [](Proxy const& p, auto const& m) { return p.post_ice_candidate(m.pc_id, field_view(m.candidate), field_view(m.sdp_mid), m.sdp_mline_index); }),
        sender(Client::NegotiationNeeded{3}, [](Proxy const& p, auto const& m) { return p.post_negotiation_needed(m.pc_id); }),
        sender(Client::Track{1, 0xFFFFFFFF, 0, "audio", {"stream"}}, [](Proxy const& p, auto const& m) { return p.post_track(m.pc_id, m.track_ssrc, m.transceiver_id, m.kind, m.stream_ids); }),
        sender(Client::RemoteTrackEnded{1, 5}, [](Proxy const& p, auto const& m) { return p.post_remote_track_ended(m.pc_id, m.track_ssrc); }),
        sender(Client::RtpPacket{1, 5, 5, 160, 65535, 111, {1, 2, 3}}, [](Proxy const& p, auto const& m) { return p.post_rtp_packet(m.pc_id, m.track_ssrc, m.ssrc, m.timestamp, m.sequence_number, m.payload_type, m.payload); }),
        sender(Client::AudioTrackAdded{1, 2, 3}, [](Proxy const& p, auto const& m) { return p.post_audio_track_added(m.pc_id, m.sender_id, m.ssrc); }),
        sender(Client::CreateOfferResult{1, 2, true, "offer", "v=0", "", ""}, [](Proxy const& p, auto const& m) { return p.post_create_offer_result(m.pc_id, m.request_id, m.success, m.type, m.sdp, m.error_name, m.error_message); }),
        sender(Client::CreateAnswerResult{1, 2, false, "", "", "InvalidStateError", "no remote offer"}, [](Proxy const& p, auto const& m) { return p.post_create_answer_result(m.pc_id, m.request_id, m.success, m.type, m.sdp, m.error_name, m.error_message); }),
        sender(Client::SetLocalDescriptionResult{1, 2, true, "", ""}, [](Proxy const& p, auto const& m) { return p.post_set_local_description_result(m.pc_id, m.request_id, m.success, m.error_name, m.error_message); }),
        sender(Client::SetRemoteDescriptionResult{1, 2, false, "OperationError", "bad sdp"}, [](Proxy const& p, auto const& m) { return p.post_set_remote_description_result(m.pc_id, m.request_id, m.success, m.error_name, m.error_message); }),
        sender(Client::AddIceCandidateResult{1, 2, true, "", ""}, [](Proxy const& p, auto const& m) { return p.post_add_ice_candidate_result(m.pc_id, m.request_id, m.success, m.error_name, m.error_message); }),
        sender(Client::RemoteDataChannel{1, 4294967296, "chat", true, {}, {}, "", false, 1}, [](Proxy const& p, auto const& m) { return p.post_remote_data_channel(m.pc_id, m.channel_id, m.label, m.ordered, m.max_packet_life_time, m.max_retransmits, m.protocol, m.negotiated, m.id); }),
        sender(Client::DataChannelOpen{9}, [](Proxy const& p, auto const& m) { return p.post_data_channel_open(m.channel_id); }),
        sender(Client::DataChannelTextMessage{9, "h\xC3\xA9"}, [](Proxy const& p, auto const& m) { return p.post_data_channel_text_message(m.channel_id, m.text); }),
        sender(Client::DataChannelBinaryMessage{9, {0, 255}}, [](Proxy const& p, auto const& m) { return p.post_data_channel_binary_message(m.channel_id, m.data); }),
        sender(Client::DataChannelClosed{9}, [](Proxy const& p, auto const& m) { return p.post_data_channel_closed(m.channel_id); }),
        sender(Client::DataChannelError{9, "The page isn't keeping up with incoming messages"}, [](Proxy const& p, auto const& m) { return p.post_data_channel_error(m.channel_id, m.message); }),
        sender(Client::DataChannelBufferedAmountLow{9}, [](Proxy const& p, auto const& m) { return p.post_data_channel_buffered_amount_low(m.channel_id); }),
        sender(Client::LookUpHost{4, "stun.example.org"}, [](Proxy const& p, auto const& m) { return p.post_look_up_host(m.lookup_id, m.host); }),
    };
}

// The other end of a socket transport pair, as the browser holds it.
struct Browser {
    Browser()
    {
        auto pair = webrtc::create_transport_pair();
        EXPECT_FALSE(pair.is_error());
        service = std::move(pair.value().first);
        transport = std::move(pair.value().second);
    }

    // The end that the proxy and the stub post through.
    std::shared_ptr<wire::SocketTransport> service;
    // The end that the test reads from.
    std::shared_ptr<wire::SocketTransport> transport;
};

// Each of the 24 senders posts its message over a real socket, and the
// browser's side decodes it; once the transport has shut down every sender
// fails with the transport's error and leaves nothing open.
TEST(PeerConnectionServiceEndpoints, ClientSendersPostWhatTheBrowserDecodes)
{
    // Taken before the pair exists. The inner block then destroys the pair, the proxy and the
    // received messages before the second count, which would otherwise include the sockets.
    size_t const descriptors_before = open_descriptor_count();
    {
        Browser browser;
        PeerConnectionServiceClientProxy const proxy{browser.service};
        auto const senders = every_sender();
        EXPECT_EQ(senders.size(), 24u);
        // Everything is posted before anything is read, so the messages must wait in the transport
        // and keep their order.
        for (auto const& sender : senders) {
            auto const posted = sender.post(proxy);
            ASSERT_FALSE(posted.is_error()) << posted.error().text();
        }
        // Walks the same list again, because each received message is matched to its sender by
        // position alone.
        for (auto const& sender : senders) {
            auto received = browser.transport->receive();
            ASSERT_TRUE(received.has_value());
            // Moves the descriptors into the decoder, which then has to close them.
            auto decoded = WebRTC::decode_client_message(received->bytes, std::move(received->fds));
            ASSERT_FALSE(decoded.is_error()) << text_of(decoded.error().error);
            EXPECT_TRUE(decoded.value() == sender.expected) << "message " << sender.expected.index() + 1;
        }

        // Shut down from the service's end, only after all 24 messages were read; otherwise the
        // check for an empty transport below would prove nothing.
        proxy.transport().shutdown();
        for (auto const& sender : senders) {
            auto const posted = sender.post(proxy);
            ASSERT_TRUE(posted.is_error());
            auto const text = posted.error().text();
            EXPECT_EQ(std::string(text.begin(), text.end()), std::strerror(ENOTCONN));
        }
        // The successful posts have all been taken out above, so a message here could only come
        // from one of the posts that reported an error.
        EXPECT_FALSE(browser.transport->receive().has_value());
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

TEST(PeerConnectionServiceEndpoints, StubAnswersTheSynchronousRequests)
{
    Browser browser;
    // The stub's senders are static and take the transport itself, so no proxy is needed to
    // answer.
    ASSERT_FALSE(PeerConnectionServiceStub::post_init_transport_response(*browser.service, 4242).is_error());
    ASSERT_FALSE(PeerConnectionServiceStub::post_create_peer_connection_response(*browser.service, "").is_error());
    ASSERT_FALSE(PeerConnectionServiceStub::post_get_transceiver_ssrc_response(*browser.service, 0).is_error());
    // In the order posted, since the loop compares by position. The empty text and the 0 must
    // arrive as answers of their own and not be dropped.
    WebRTC::Request const expected[] = {Service::InitTransportResponse{4242}, Service::CreatePeerConnectionResponse{""}, Service::GetTransceiverSsrcResponse{0}};
    for (auto const& message : expected) {
        auto received = browser.transport->receive();
        ASSERT_TRUE(received.has_value());
        auto decoded = WebRTC::decode_request(received->bytes, std::move(received->fds));
        ASSERT_FALSE(decoded.is_error());
        EXPECT_TRUE(decoded.value() == message);
    }
}

// A text of 2^32 bytes does not fit its length field: the sender says so and
// posts nothing.
TEST(PeerConnectionServiceEndpoints, SenderReportsAFieldTooLongToEncode)
{
    // One more than 4294967295, the largest length that four bytes can hold. Cut to 32 bits it
    // would be 0, and the text would go out as empty.
    constexpr size_t size = 4294967296;
    // Reserves 4 GiB of addresses without committing memory to them. MAP_NORESERVE and the
    // read-only mapping let the test run on a machine that could not hold such a text.
    void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(text, MAP_FAILED);
    Browser browser;
    PeerConnectionServiceClientProxy const proxy{browser.service};
    auto const posted = proxy.post_data_channel_text_message(1, {static_cast<char const*>(text), size});
    ::munmap(text, size);
    // Checked after the unmapping, because a failed ASSERT returns at once and would leave the
    // range mapped.
    ASSERT_TRUE(posted.is_error());
    auto const error = posted.error().text();
    EXPECT_EQ(std::string(error.begin(), error.end()), "SizeTooLarge(4294967296)");
    // Looks at the sending side's own queue, which would show even a message that had not yet
    // reached the socket.
    EXPECT_EQ(browser.service->pending_message_count(), 0u);
}

}
