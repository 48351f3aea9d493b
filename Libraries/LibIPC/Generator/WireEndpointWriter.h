#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <LibIPC/Generator/EndpointDeclaration.h>
#include <LibIPC/Generator/EndpointWriter.h>

namespace IPCGenerator {

// The endpoint for the libraries' second half, on the flat wire codec and
// its socket transport: one struct per message in namespace
// Messages::<endpoint>, the endpoint class whose decode_message yields one
// variant of them, and senders: for a stub (RECEIVE) the responses to the
// endpoint's requests, for a proxy (SEND) every message it posts. Refuses
// a field type that the wire codec has no encoding for.
ErrorOr<GeneratedEndpoint, ByteString> write_wire_endpoint(EndpointDeclaration const&, EndpointOutputs const&);

// Names that the generated structs and functions use.
Span<StringView const> wire_reserved_field_names();

}
