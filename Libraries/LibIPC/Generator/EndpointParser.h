#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <LibIPC/Generator/EndpointDeclaration.h>

namespace IPCGenerator {

struct ParseError {
    size_t line{0};
    ByteString reason;
};

// The declaration format, one statement a line:
//
//     # A comment, here or at the end of any line.
//     include <LibMediaCodecs/CodecID.h>
//     endpoint Orvendel 0x147BC47D
//     message DestroyDecoder
//         decoder_id: u64
//     request DecoderCapabilities
//         parsed_codec: Media::ParsedCodec
//     response DecoderCapabilitiesResponse
//         support: Optional<Media::DecoderSupport>
//     message FrameDropped without-sender
//         decoder_id: u64
//
// "message" declares an asynchronous message, "request" a synchronous one,
// which the "response" declaration right after it answers. Indented lines
// are the fields of the message above them, in wire order. A message
// "without-sender" is part of the protocol but never posted by this side.
// Field names must not be among the reserved ones, which the generated code
// uses itself.
ErrorOr<EndpointDeclaration, ParseError> parse_endpoint_declaration(StringView text, Span<StringView const> reserved_field_names);

}
