// Feeds arbitrary messages, with real descriptors of several kinds, to the
// decoders of the peer-connection service's two endpoints. Every input must
// decode or fail cleanly and leave no descriptor open behind it; what decodes
// must encode back to the bytes it was read from (what follows them is
// ignored on decoding), and decode again to the same message.
//
// Input: one byte choosing the endpoint (bit 0), the descriptor count (bits
// 1 to 3) and whether the message brings its own magic (bit 4; otherwise the
// endpoint's is put in front), one byte per descriptor choosing its kind,
// then the message.

#include "../FuzzDescriptors.h"
#include <AK/Assertions.h>
#include <LibWebRTC/ServiceMessages.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template<typename Endpoint, typename Decode>
void check(Decode decode, std::vector<std::uint8_t> const& message, ak::Vector<wire::OwnedFd> fds)
{
    auto decoded = decode(message, std::move(fds));
    if (decoded.is_error()) {
        // An id is named only for a message of this endpoint.
        std::uint32_t const magic = Endpoint::magic;
        VERIFY(!decoded.error().message_id.has_value() || std::memcmp(message.data(), &magic, sizeof(magic)) == 0);
        return;
    }
    wire::Encoder encoder;
    VERIFY(!Endpoint::encode_message(encoder, decoded.value()).is_error());
    auto const& bytes = encoder.bytes();
    VERIFY(bytes.size() <= message.size() && std::memcmp(bytes.data(), message.data(), bytes.size()) == 0);
    auto decoded_again = decode(bytes, {});
    VERIFY(!decoded_again.is_error() && decoded_again.value() == decoded.value());
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t const descriptors_before = FuzzDescriptors::open_descriptor_count();
    bool const client = (data[0] & 1) != 0;
    size_t const descriptor_count = (data[0] >> 1) & 7;
    bool const brings_own_magic = (data[0] & 0x10) != 0;
    if (size < 1 + descriptor_count)
        return 0;

    std::vector<std::uint8_t> message;
    if (!brings_own_magic) {
        std::uint32_t const magic = client ? PeerConnectionServiceClientEndpoint::magic : PeerConnectionServiceEndpoint::magic;
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(&magic);
        message.assign(bytes, bytes + sizeof(magic));
    }
    message.insert(message.end(), data + 1 + descriptor_count, data + size);

    {
        ak::Vector<wire::OwnedFd> fds;
        for (size_t i = 0; i < descriptor_count; ++i) {
            int const fd = FuzzDescriptors::descriptor_of_kind(data[1 + i]);
            if (fd >= 0)
                fds.emplace_back(fd);
        }
        if (client)
            check<PeerConnectionServiceClientEndpoint>(WebRTC::decode_client_message, message, std::move(fds));
        else
            check<PeerConnectionServiceEndpoint>(WebRTC::decode_request, message, std::move(fds));
    }

    VERIFY(FuzzDescriptors::open_descriptor_count() == descriptors_before);
    return 0;
}
