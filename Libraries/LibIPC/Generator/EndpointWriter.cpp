/*
 * Turns a parsed endpoint declaration into the text of a C++ header and a matching source file. A
 * Writer fills one SourceWriter for each file: for every message it first sets keys such as
 * @message@ and @parameters@, then appends templates that use them. Keys keep their last value, so
 * a template is only right if the keys for its message were set just before it. The header
 * declares what the source defines, so conditions on fields, stub, proxy and sender have to agree
 * between both halves.
 */
#include <AK/StringBuilder.h>
#include <LibIPC/Generator/EndpointWriter.h>
#include <LibIPC/Generator/SourceWriter.h>

namespace IPCGenerator {

namespace {

    // ASCII only and independent of the locale, which is enough for C++ identifiers.
    bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
    bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

    enum class Passing : u8 {
        ByValue,
        // Numbers still go by value.
        ByConstReference,
    };

    // Compares the spelling, not the meaning: "u32" matches, while an enum, an alias or a
    // qualified name does not and is then passed by const reference.
    bool is_number(StringView type)
    {
        for (auto number : {"bool"sv, "u8"sv, "u16"sv, "u32"sv, "u64"sv, "i8"sv, "i16"sv, "i32"sv, "i64"sv, "float"sv, "double"sv}) {
            if (type == number)
                return true;
        }
        return false;
    }

    // "u64 decoder_id, u32 generation"
    ByteString parameter_list(Vector<Field> const& fields, Passing passing)
    {
        // For fields u64 decoder_id and ByteString label, ByValue gives "u64 decoder_id,
        // ByteString label" and ByConstReference gives "u64 decoder_id, ByteString const& label".
        // No fields give an empty string, which still forms a valid "()".
        StringBuilder builder;
        for (auto const& field : fields) {
            if (!builder.is_empty())
                builder.append(", "sv);
            if (passing == Passing::ByValue || is_number(field.type))
                builder.append_formatted("{} {}", field.type, field.name);
            else
                builder.append_formatted("{} const& {}", field.type, field.name);
        }
        return builder.to_byte_string();
    }

    // ", decoder_id, generation" after a first argument, with each name wrapped
    // as the pattern says: "move({})" or "m_{}".
    ByteString argument_list(Vector<Field> const& fields, StringView first, StringView pattern)
    {
        StringBuilder builder;
        builder.append(first);
        for (auto const& field : fields) {
            // The separator depends on what is already in the builder, so an empty first argument
            // leaves no leading comma, and a first argument without fields leaves no trailing one.
            if (!builder.is_empty())
                builder.append(", "sv);
            // The pattern must contain "{}", and only its first occurrence is replaced. In
            // "move(request.{}())" it is found at 13, so the text before it is "move(request." and
            // the text from 15 on is "())".
            auto const at = pattern.find("{}"sv).value();
            builder.append(pattern.substring_view(0, at));
            builder.append(field.name.view());
            builder.append(pattern.substring_view(at + 2));
        }
        return builder.to_byte_string();
    }

    // Headers that the generated declarations rely on, whatever the endpoint declares. The entries
    // keep their angle brackets because they are compared with the declaration's includes as whole
    // strings and are pasted directly after "#include ".
    constexpr StringView always_included[] = {
        "<AK/ByteString.h>"sv,
        "<AK/ErrorOr.h>"sv,
        "<AK/NonnullOwnPtr.h>"sv,
        "<AK/Optional.h>"sv,
        "<AK/OwnPtr.h>"sv,
        "<AK/Queue.h>"sv,
        "<AK/Span.h>"sv,
        "<AK/StringView.h>"sv,
        "<AK/Types.h>"sv,
        "<AK/Variant.h>"sv,
        "<LibIPC/Attachment.h>"sv,
        "<LibIPC/Message.h>"sv,
        "<LibIPC/Stub.h>"sv,
    };

    bool is_always_included(StringView header)
    {
        for (auto included : always_included) {
            if (header == included)
                return true;
        }
        return false;
    }

    // A response travels back to whoever sent the request, so a stub has no handler for it. The
    // virtual methods, the received types and the cases in handle() all use this one test, which
    // keeps them in step.
    bool is_received_by_stub(MessageDeclaration const& message)
    {
        return message.kind != MessageKind::Response;
    }

    // Keeps references to both arguments, so they must outlive it, and its output accumulates, so
    // write() is meant to be called once per instance.
    class Writer {
    public:
        Writer(EndpointDeclaration const& endpoint, EndpointOutputs const& outputs)
            : m_endpoint(endpoint)
            , m_outputs(outputs)
        {
            // The two writers share no values, so keys used in both files are set in each. The
            // magic is printed in lower-case hexadecimal: 0x147BC47D becomes 0x147bc47d.
            for (auto* writer : {&m_header, &m_source}) {
                writer->set("endpoint"sv, endpoint.name);
                writer->set("magic"sv, ByteString::formatted("0x{:x}", endpoint.magic));
                writer->set("declaration"sv, outputs.declaration_name);
                writer->set("header"sv, outputs.header_name);
            }
        }

        GeneratedEndpoint write()
        {
            write_header();
            write_source();
            return {m_header.to_byte_string(), m_source.to_byte_string()};
        }

    private:
        // Sets every key that depends on one message, overwriting those of the message before. It
        // must run on the same writer that the following templates are appended to.
        void set_message(SourceWriter& writer, MessageDeclaration const& message)
        {
            writer.set("message"sv, message.name);
            writer.set("id"sv, ByteString::formatted("{}", message.id));
            writer.set("snake_name"sv, snake_case(message.name));
            writer.set("parameters"sv, parameter_list(message.fields, Passing::ByValue));
            writer.set("const_parameters"sv, parameter_list(message.fields, Passing::ByConstReference));
            writer.set("moved_arguments"sv, argument_list(message.fields, {}, "move({})"sv));
            writer.set("moved_fields"sv, argument_list(message.fields, {}, "move(request.{}())"sv));
            // Inside the message class the plain name "id" suffices, giving for example "id,
            // m_decoder_id".
            writer.set("member_fields"sv, argument_list(message.fields, "id"sv, "m_{}"sv));
            // Proxy functions are outside the message class, so they need the full name of the
            // constant: "Messages::Orvendel::DestroyDecoder::id, decoder_id".
            auto const qualified_id = ByteString::formatted("Messages::{}::{}::id", m_endpoint.name, message.name);
            writer.set("posted_fields"sv, argument_list(message.fields, qualified_id, "{}"sv));
        }

        // The template once for each field, with @field@ and @type@ set.
        static void append_for_each_field(SourceWriter& writer, MessageDeclaration const& message, StringView text_template)
        {
            // Leaves @field@ and @type@ at the last field's values. A message without fields
            // appends nothing.
            for (auto const& field : message.fields) {
                writer.set("field"sv, field.name);
                writer.set("type"sv, field.type);
                writer.append(text_template);
            }
        }

        void write_header()
        {
            m_header.append(R"~~~(// Generated by IPCEndpointGenerator from @declaration@: edit that file instead.

#pragma once

)~~~"sv);
            auto const include = [&](StringView header) {
                m_header.set("include"sv, header.to_byte_string());
                m_header.append("#include @include@\n"sv);
            };
            for (auto header : always_included) {
                // Only the stub class derives from types of this header, so an endpoint generated
                // without a stub does not pull it in.
                if (header != "<LibIPC/Stub.h>"sv || m_outputs.stub)
                    include(header);
            }
            for (auto const& header : m_endpoint.includes) {
                if (!is_always_included(header))
                    include(header);
            }
            // Forward declarations are enough here, as the header uses both classes only by
            // reference. The generated source includes their full definitions.
            m_header.append(R"~~~(
namespace IPC {
class ConnectionBase;
class Decoder;
}
)~~~"sv);
            // The order matters from here on: the stub's methods name the message classes, and the
            // endpoint class has aliases for the stub and the proxy, so each has to be declared
            // before it is named.
            if (!m_endpoint.messages.is_empty()) {
                m_header.append("\nnamespace Messages::@endpoint@ {\n"sv);
                for (auto const& message : m_endpoint.messages)
                    write_message_class(message);
                m_header.append("\n}\n"sv);
            }
            if (m_outputs.stub)
                write_stub_class();
            if (m_outputs.proxy)
                write_proxy_class();
            write_endpoint_class();
        }

        void write_message_class(MessageDeclaration const& message)
        {
            set_message(m_header, message);
            m_header.append(R"~~~(
class @message@ final : public IPC::Message {
public:
    static constexpr i32 id = @id@;

)~~~"sv);
            // Without fields, a constructor taking the field list would have no parameters, so the
            // default one serves. With a single field it is explicit, so that a bare u64, say,
            // does not silently convert into a message.
            if (message.fields.is_empty())
                m_header.append("    @message@() = default;\n"sv);
            else if (message.fields.size() == 1)
                m_header.append("    explicit @message@(@parameters@);\n"sv);
            else
                m_header.append("    @message@(@parameters@);\n"sv);
            // message_id() can be inline because id is a member of the same class.
            // endpoint_magic() is only declared, since the endpoint class that holds the magic
            // comes later in the header.
            m_header.append(R"~~~(
    u32 endpoint_magic() const override;
    i32 message_id() const override { return id; }
    StringView message_name() const override { return "@endpoint@::@message@"sv; }
    ErrorOr<IPC::MessageBuffer> encode() override;
    static ErrorOr<NonnullOwnPtr<@message@>> decode(IPC::Decoder&);
)~~~"sv);
            if (message.fields.is_empty()) {
                m_header.append("};\n"sv);
                return;
            }
            m_header.append("\n"sv);
            // Accessors carry the bare field name, which is why some names are reserved. The
            // non-const overload is what lets the stub's handle() move a field out of a received
            // message.
            append_for_each_field(m_header, message, R"~~~(    @type@ const& @field@() const { return m_@field@; }
    @type@& @field@() { return m_@field@; }
)~~~"sv);
            m_header.append("\nprivate:\n"sv);
            append_for_each_field(m_header, message, "    @type@ m_@field@;\n"sv);
            m_header.append("};\n"sv);
        }

        // Each field type of the requests once, in order of first appearance.
        Vector<ByteString> received_field_types() const
        {
            Vector<ByteString> types;
            for (auto const& message : m_endpoint.messages) {
                // Plain messages count as well as requests; only fields of responses are left out.
                // Types are compared as text, so two spellings of the same type would be listed
                // separately.
                if (!is_received_by_stub(message))
                    continue;
                for (auto const& field : message.fields) {
                    if (!types.contains_slow(field.type))
                        types.append(field.type);
                }
            }
            return types;
        }

        void write_stub_class()
        {
            auto const types = received_field_types();
            m_header.append("\nclass @endpoint@Stub\n    : public IPC::Stub"sv);
            // An endpoint whose received messages carry no fields gets no second base class,
            // rather than one with an empty template argument list.
            if (!types.is_empty()) {
                StringBuilder list;
                for (auto const& type : types) {
                    if (!list.is_empty())
                        list.append(", "sv);
                    list.append(type.view());
                }
                m_header.set("received_types"sv, list.to_byte_string());
                m_header.append("\n    , public IPC::SenderClaimReceivers<@received_types@>"sv);
            }
            // The template starts with " {" because it continues the line of the base class list,
            // whichever base was written last.
            m_header.append(R"~~~( {
public:
    u32 magic() const override { return @magic@; }
    ByteString name() const override { return "@endpoint@"; }
    ErrorOr<OwnPtr<IPC::MessageBuffer>> handle(NonnullOwnPtr<IPC::Message>) override;
)~~~"sv);
            if (!m_endpoint.messages.is_empty())
                m_header.append("\n"sv);
            // Walks by index because a request needs its neighbour: the entry right after a
            // Request must be its Response, as the declaration format demands. The response itself
            // is then skipped as not received by the stub.
            for (size_t i = 0; i < m_endpoint.messages.size(); ++i) {
                auto const& message = m_endpoint.messages[i];
                if (!is_received_by_stub(message))
                    continue;
                set_message(m_header, message);
                // A request's handler returns the response object by value, while a plain
                // message's handler returns nothing. Both are pure virtual, so a new declaration
                // stops existing concrete subclasses from compiling until they handle it.
                if (message.kind == MessageKind::Request) {
                    m_header.set("response"sv, m_endpoint.messages[i + 1].name);
                    m_header.append("    virtual Messages::@endpoint@::@response@ @snake_name@(@parameters@) = 0;\n"sv);
                } else {
                    m_header.append("    virtual void @snake_name@(@parameters@) = 0;\n"sv);
                }
            }
            m_header.append(R"~~~(
protected:
    @endpoint@Stub() = default;
};
)~~~"sv);
        }

        void write_proxy_class()
        {
            // With nothing to post there is no use for a stored connection, so the class has no
            // member for it. The constructor keeps its signature, so code that creates a proxy is
            // the same either way.
            if (m_endpoint.messages.is_empty()) {
                m_header.append(R"~~~(
// The endpoint has no messages to post.
class @endpoint@Proxy {
public:
    explicit @endpoint@Proxy(IPC::ConnectionBase&) { }
};
)~~~"sv);
                return;
            }
            m_header.append(R"~~~(
// Posts through a connection that its caller keeps alive. A message that
// cannot be encoded is a bug of this side and stops the process; one posted
// while the connection shuts down is dropped.
class @endpoint@Proxy {
public:
    explicit @endpoint@Proxy(IPC::ConnectionBase& connection)
        : m_connection(connection)
    {
    }

)~~~"sv);
            for (auto const& message : m_endpoint.messages) {
                // The same test selects the definitions in write_source(). If the two differed, a
                // post function could be declared without a body, or defined without a
                // declaration.
                if (!message.has_sender)
                    continue;
                set_message(m_header, message);
                m_header.append("    void post_@snake_name@(@const_parameters@);\n"sv);
            }
            m_header.append(R"~~~(
private:
    IPC::ConnectionBase& m_connection;
};
)~~~"sv);
        }

        void write_endpoint_class()
        {
            m_header.append(R"~~~(
class @endpoint@Endpoint {
public:
    static constexpr u32 magic = @magic@;
)~~~"sv);
            if (m_outputs.stub)
                m_header.append("    using Stub = @endpoint@Stub;\n"sv);
            if (m_outputs.proxy)
                m_header.append("    using Proxy = @endpoint@Proxy;\n"sv);
            m_header.append(R"~~~(
    // One whole received message; its descriptor fields are taken from the
    // front of the queue.
    static ErrorOr<NonnullOwnPtr<IPC::Message>> decode_message(ReadonlyBytes, Queue<IPC::Attachment>&);
};
)~~~"sv);
        }

        void write_source()
        {
            m_source.append(R"~~~(// Generated by IPCEndpointGenerator from @declaration@: edit that file instead.

#include "@header@"
#include <AK/Assertions.h>
#include <AK/MemoryStream.h>
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/MessageCoding.h>
)~~~"sv);
            // Only the bodies of the post functions call into the connection, so other sources do
            // without its definition.
            if (m_outputs.proxy)
                m_source.append("#include <LibIPC/Connection.h>\n"sv);
            if (!m_endpoint.messages.is_empty()) {
                m_source.append("\nnamespace Messages::@endpoint@ {\n"sv);
                for (auto const& message : m_endpoint.messages)
                    write_message_functions(message);
                m_source.append("\n}\n"sv);
            }
            write_decode_message();
            if (m_outputs.stub)
                write_stub_handle();
            if (m_outputs.proxy) {
                for (auto const& message : m_endpoint.messages) {
                    if (message.has_sender)
                        write_proxy_post(message);
                }
            }
        }

        void write_message_functions(MessageDeclaration const& message)
        {
            set_message(m_source, message);
            if (!message.fields.is_empty()) {
                m_source.append("\n@message@::@message@(@parameters@)\n"sv);
                // The first field opens the initializer list with a colon and the others continue
                // it with commas: ": m_decoder_id(move(decoder_id))", then ",
                // m_generation(move(generation))". This follows the order in which the members are
                // declared.
                bool first = true;
                for (auto const& field : message.fields) {
                    m_source.set("field"sv, field.name);
                    m_source.append(first ? "    : m_@field@(move(@field@))\n"sv : "    , m_@field@(move(@field@))\n"sv);
                    first = false;
                }
                m_source.append("{\n}\n"sv);
            }
            // The id precedes the fields in the encode_message() call, and decode_message()
            // accordingly reads the id before it hands the decoder to a message class.
            m_source.append(R"~~~(
u32 @message@::endpoint_magic() const
{
    return @endpoint@Endpoint::magic;
}

ErrorOr<IPC::MessageBuffer> @message@::encode()
{
    return IPC::encode_message(@endpoint@Endpoint::magic, @member_fields@);
}
)~~~"sv);
            // The decoder parameter stays unnamed because there is nothing to read from it; naming
            // it would leave it unused.
            if (message.fields.is_empty()) {
                m_source.append(R"~~~(
ErrorOr<NonnullOwnPtr<@message@>> @message@::decode(IPC::Decoder&)
{
    return make<@message@>();
}
)~~~"sv);
                return;
            }
            m_source.append("\nErrorOr<NonnullOwnPtr<@message@>> @message@::decode(IPC::Decoder& ipc_decoder)\n{\n"sv);
            // Each field is decoded in a statement of its own, because C++ does not fix the order
            // in which function arguments are evaluated and the fields must be read in wire order.
            // The doubled parentheses keep a type with a comma, such as HashMap<u32, u64>, from
            // being split into two macro arguments.
            append_for_each_field(m_source, message, "    auto @field@ = TRY((ipc_decoder.decode<@type@>()));\n"sv);
            m_source.append("    return make<@message@>(@moved_arguments@);\n}\n"sv);
        }

        void write_decode_message()
        {
            // A switch with only a default would leave the decoder unused. The id is still read,
            // so an error from read_message_id() is reported ahead of the general one.
            if (m_endpoint.messages.is_empty()) {
                m_source.append(R"~~~(
ErrorOr<NonnullOwnPtr<IPC::Message>> @endpoint@Endpoint::decode_message(ReadonlyBytes bytes, Queue<IPC::Attachment>&)
{
    FixedMemoryStream stream{bytes};
    TRY(IPC::read_message_id(stream, magic));
    return Error::from_string_literal("Failed to decode @endpoint@ message"sv);
}
)~~~"sv);
                return;
            }
            m_source.append(R"~~~(
ErrorOr<NonnullOwnPtr<IPC::Message>> @endpoint@Endpoint::decode_message(ReadonlyBytes bytes, Queue<IPC::Attachment>& attachments)
{
    FixedMemoryStream stream{bytes};
    auto const id = TRY(IPC::read_message_id(stream, magic));
    IPC::Decoder decoder{stream, attachments};
    switch (id) {
)~~~"sv);
            for (auto const& message : m_endpoint.messages) {
                set_message(m_source, message);
                // Each decode() yields its own message class; the explicit
                // NonnullOwnPtr<IPC::Message> turns that into the common base type that the
                // function returns.
                m_source.append(R"~~~(    case Messages::@endpoint@::@message@::id:
        return NonnullOwnPtr<IPC::Message>{TRY(Messages::@endpoint@::@message@::decode(decoder))};
)~~~"sv);
            }
            m_source.append(R"~~~(    default:
        return Error::from_string_literal("Failed to decode @endpoint@ message"sv);
    }
}
)~~~"sv);
        }

        void write_stub_handle()
        {
            // Responses get no case below, so one that reaches a stub ends in the default branch
            // as an error.
            m_source.append(R"~~~(
ErrorOr<OwnPtr<IPC::MessageBuffer>> @endpoint@Stub::handle(NonnullOwnPtr<IPC::Message> message)
{
    // Connections hand a stub only what its own endpoint decoded, so the id
    // says which message class this is.
    VERIFY(message->endpoint_magic() == @endpoint@Endpoint::magic);
    switch (message->message_id()) {
)~~~"sv);
            for (auto const& message : m_endpoint.messages) {
                if (!is_received_by_stub(message))
                    continue;
                set_message(m_source, message);
                // The braces give each case its own scope, so "request" and "response" can be
                // declared again in the next one.
                m_source.append("    case Messages::@endpoint@::@message@::id: {\n"sv);
                // Without fields the reference would be unused, so it is left out.
                if (!message.fields.is_empty())
                    m_source.append("        auto& request = static_cast<Messages::@endpoint@::@message@&>(*message);\n"sv);
                // A request returns its encoded response, and a failure to encode it leaves
                // handle() as an error. A plain message returns a null pointer, meaning that there
                // is no reply.
                if (message.kind == MessageKind::Request) {
                    m_source.append(R"~~~(        auto response = @snake_name@(@moved_fields@);
        return IPC::response_buffer(TRY(response.encode()));
    }
)~~~"sv);
                } else {
                    m_source.append(R"~~~(        @snake_name@(@moved_fields@);
        return OwnPtr<IPC::MessageBuffer>{};
    }
)~~~"sv);
                }
            }
            m_source.append(R"~~~(    default:
        return Error::from_string_literal("Unknown message ID for @endpoint@ endpoint"sv);
    }
}
)~~~"sv);
        }

        void write_proxy_post(MessageDeclaration const& message)
        {
            set_message(m_source, message);
            // Encodes straight from the arguments without building a message object, so that large
            // fields taken by const reference are not copied just to be posted.
            m_source.append(R"~~~(
void @endpoint@Proxy::post_@snake_name@(@const_parameters@)
{
    (void)m_connection.post_message(MUST(IPC::encode_message(@endpoint@Endpoint::magic, @posted_fields@)));
}
)~~~"sv);
        }

        EndpointDeclaration const& m_endpoint;
        EndpointOutputs const& m_outputs;
        SourceWriter m_header;
        SourceWriter m_source;
    };

}

ByteString snake_case(StringView camel_case)
{
    StringBuilder builder;
    for (size_t i = 0; i < camel_case.length(); ++i) {
        char const c = camel_case[i];
        if (is_upper(c)) {
            // A capital after a lower-case letter or digit starts a word: "DestroyDecoder" gives
            // "destroy_decoder".
            bool const after_word = i > 0 && is_lower_or_digit(camel_case[i - 1]);
            // A capital after another capital starts a word only if a lower-case letter or digit
            // follows. In "HTTPServer" that holds for the S, giving "http_server"; in "CodecID"
            // the D is last, giving "codec_id".
            bool const ends_acronym = i > 0 && is_upper(camel_case[i - 1]) && i + 1 < camel_case.length() && is_lower_or_digit(camel_case[i + 1]);
            if (after_word || ends_acronym)
                builder.append('_');
            builder.append(static_cast<char>(c - 'A' + 'a'));
        } else {
            builder.append(c);
        }
    }
    return builder.to_byte_string();
}

GeneratedEndpoint write_endpoint(EndpointDeclaration const& endpoint, EndpointOutputs const& outputs)
{
    return Writer{endpoint, outputs}.write();
}

Span<StringView const> reserved_field_names()
{
    // Static, so the returned span stays valid after the call. The names would collide with
    // members of a message class or, for ipc_decoder, with the parameter of decode(), whose locals
    // are named after the fields. A new member or parameter in those templates needs its name
    // added here.
    static constexpr StringView names[] = {"id"sv, "encode"sv, "decode"sv, "endpoint_magic"sv, "message_id"sv, "message_name"sv, "ipc_decoder"sv};
    return names;
}

}
