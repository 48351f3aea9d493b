// Feeds arbitrary messages, with real descriptors of several kinds, to the
// decoders of the video decoding service's four endpoints. Every input must
// decode or fail cleanly and leave no descriptor open behind it; what decodes
// must encode back to the bytes it was read from, and decode again.
//
// Input: one byte choosing the endpoint (low 2 bits), the descriptor count
// (next 3 bits) and whether the message brings its own magic (bit 5;
// otherwise the endpoint's is put in front), one byte per descriptor
// choosing its kind, then the message.

#include "../FuzzDescriptors.h"
#include <AK/Assertions.h>
#include <AK/Queue.h>
#include <LibIPC/Message.h>
#include <LibMediaCodecs/OrvendelControlClientEndpoint.h>
#include <LibMediaCodecs/OrvendelControlEndpoint.h>
#include <LibMediaCodecs/OrvendelEndpoint.h>
#include <LibMediaCodecs/VideoDecoderClientEndpoint.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using DecodeMessage = ErrorOr<NonnullOwnPtr<IPC::Message>> (*)(ReadonlyBytes, Queue<IPC::Attachment>&);

struct Endpoint {
    u32 magic;
    DecodeMessage decode_message;
};

Endpoint const endpoints[] = {
    {OrvendelEndpoint::magic, &OrvendelEndpoint::decode_message},
    {VideoDecoderClientEndpoint::magic, &VideoDecoderClientEndpoint::decode_message},
    {OrvendelControlEndpoint::magic, &OrvendelControlEndpoint::decode_message},
    {OrvendelControlClientEndpoint::magic, &OrvendelControlClientEndpoint::decode_message},
};

bool has_prefix(ReadonlyBytes bytes, ReadonlyBytes prefix)
{
    return prefix.size() <= bytes.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Encoding a decoded message gives back the bytes its fields were read from
// (what follows them is ignored on decoding) and decodes again.
void check_round_trip(Endpoint const& endpoint, IPC::Message& message, ReadonlyBytes original)
{
    auto encoded = message.encode();
    VERIFY(!encoded.is_error());
    auto& buffer = encoded.value();
    VERIFY(has_prefix(original, buffer.data().bytes()));

    Queue<IPC::Attachment> attachments;
    for (auto& attachment : buffer.attachments())
        attachments.enqueue(move(attachment));
    auto decoded_again = endpoint.decode_message(buffer.data().bytes(), attachments);
    VERIFY(!decoded_again.is_error());
    VERIFY(decoded_again.value()->message_id() == message.message_id());
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t const descriptors_before = FuzzDescriptors::open_descriptor_count();
    auto const& endpoint = endpoints[data[0] & 3];
    size_t const descriptor_count = (data[0] >> 2) & 7;
    bool const brings_own_magic = (data[0] & 0x20) != 0;
    if (size < 1 + descriptor_count)
        return 0;

    std::vector<u8> message;
    if (!brings_own_magic) {
        auto const* magic = reinterpret_cast<u8 const*>(&endpoint.magic);
        message.assign(magic, magic + sizeof(endpoint.magic));
    }
    message.insert(message.end(), data + 1 + descriptor_count, data + size);
    ReadonlyBytes const bytes{message.data(), message.size()};

    {
        Queue<IPC::Attachment> attachments;
        for (size_t i = 0; i < descriptor_count; ++i)
            attachments.enqueue(IPC::Attachment::from_fd(FuzzDescriptors::descriptor_of_kind(data[1 + i])));
        auto decoded = endpoint.decode_message(bytes, attachments);
        if (!decoded.is_error())
            check_round_trip(endpoint, *decoded.value(), bytes);
    }

    VERIFY(FuzzDescriptors::open_descriptor_count() == descriptors_before);
    return 0;
}
