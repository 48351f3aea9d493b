#pragma once

#include <AK/ByteString.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <LibIPC/Generator/EndpointDeclaration.h>

namespace IPCGenerator {

class SourceWriter;

struct EndpointOutputs {
    // The side a program takes: a stub for an endpoint it receives, a proxy
    // for one it sends.
    bool stub{false};
    bool proxy{false};
    // File names only, for the generated files' first lines and includes.
    ByteString declaration_name;
    ByteString header_name;
};

struct GeneratedEndpoint {
    ByteString header;
    ByteString source;
};

// The endpoint class with decode_message, one class per message in
// namespace Messages::<endpoint>, and the stub and proxy asked for.
GeneratedEndpoint write_endpoint(EndpointDeclaration const&, EndpointOutputs const&);

// Sets what the templates of every output use: @endpoint@, @magic@,
// @declaration@ and @header@.
void set_endpoint_keys(SourceWriter&, EndpointDeclaration const&, EndpointOutputs const&);

// Names that the generated message classes and their functions use.
Span<StringView const> reserved_field_names();

// "DecoderCapabilities" gives "decoder_capabilities".
ByteString snake_case(StringView camel_case);

}
