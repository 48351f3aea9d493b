/*
 * Parses the line-based text that declares an IPC endpoint into an EndpointDeclaration, stopping
 * at the first error and reporting its line. Unindented lines are statements chosen by their first
 * word, and indented lines are fields of the message declared last. The parser therefore keeps its
 * state in the declaration it is building: an empty endpoint name means that no endpoint line has
 * been seen, and a request at the end of the message list means that its response is still due.
 */
#include <AK/StringUtils.h>
#include <LibIPC/Generator/EndpointParser.h>

namespace IPCGenerator {

namespace {

    // Accepts ASCII letters, digits and underscores, with no digit in front: "a1" passes, "1a" and
    // the empty string do not.
    bool is_identifier(StringView text)
    {
        if (text.is_empty())
            return false;
        for (size_t i = 0; i < text.length(); ++i) {
            char const c = text[i];
            bool const letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            bool const digit = c >= '0' && c <= '9';
            if (!letter && !(digit && i > 0))
                return false;
        }
        return true;
    }

    // Good for one parse, since the finished declaration is moved out of it. It only views the
    // reserved names, so their storage must outlive it.
    class Parser {
    public:
        explicit Parser(Span<StringView const> reserved_field_names)
            : m_reserved_field_names(reserved_field_names)
        {
        }

        ErrorOr<EndpointDeclaration, ParseError> parse(StringView text)
        {
            // Empty lines are kept so that index + 1 is the true line number in error messages.
            auto const lines = text.split_view('\n', SplitBehavior::KeepEmpty);
            for (size_t index = 0; index < lines.size(); ++index) {
                m_line = index + 1;
                TRY(parse_line(lines[index]));
            }
            if (m_endpoint.name.is_empty())
                return ParseError{m_line, "no endpoint declared"};
            // Checked again at the end because parse_message notices a missing response only when
            // another message follows. The error carries the number of the last line, not that of
            // the request.
            if (awaits_response())
                return error(ByteString::formatted("the request {} has no response", m_endpoint.messages.last().name));
            return move(m_endpoint);
        }

    private:
        ParseError error(ByteString reason) const { return {m_line, move(reason)}; }

        // Looks at the last message alone, which is enough because nothing but a response is
        // accepted after a request.
        bool awaits_response() const
        {
            return !m_endpoint.messages.is_empty() && m_endpoint.messages.last().kind == MessageKind::Request;
        }

        ErrorOr<void, ParseError> parse_line(StringView line)
        {
            // No C++ type has a '#', so a comment may end any line.
            if (auto const comment = line.find('#'); comment.has_value())
                line = line.substring_view(0, *comment);
            auto const content = line.trim_whitespace();
            if (content.is_empty())
                return {};
            // Tests the untrimmed line, as trimming has removed the indentation from content.
            // Blank and comment-only lines have already returned, so their indentation does not
            // matter.
            if (line.starts_with(' ') || line.starts_with('\t'))
                return parse_field(content);

            // Content is not empty and starts with a non-space character, so there is a first
            // word. Words are separated by spaces only; a tab between them would become part of a
            // word.
            auto const words = content.split_view(' ');
            auto const keyword = words[0];
            if (keyword == "include"sv)
                return parse_include(content.substring_view(keyword.length()).trim_whitespace());
            if (keyword == "endpoint"sv)
                return parse_endpoint(words);
            if (keyword == "message"sv)
                return parse_message(words, MessageKind::Asynchronous);
            if (keyword == "request"sv)
                return parse_message(words, MessageKind::Request);
            if (keyword == "response"sv)
                return parse_message(words, MessageKind::Response);
            return error(ByteString::formatted("unknown statement '{}'", keyword));
        }

        ErrorOr<void, ParseError> parse_include(StringView header)
        {
            bool const angled = header.starts_with('<') && header.ends_with('>');
            // A lone quote both starts and ends with a quote, hence the length check. The angled
            // form needs none, because its two delimiters differ.
            bool const quoted = header.length() >= 2 && header.starts_with('"') && header.ends_with('"');
            if (!angled && !quoted)
                return error("an include names a header as <path> or \"path\"");
            // The delimiters stay in the stored text, which tells the two forms apart later.
            // Includes may stand before or after the endpoint line.
            m_endpoint.includes.append(header.to_byte_string());
            return {};
        }

        ErrorOr<void, ParseError> parse_endpoint(Vector<StringView, 0> const& words)
        {
            if (!m_endpoint.name.is_empty())
                return error("a file declares one endpoint");
            if (words.size() != 3 || !is_identifier(words[1]) || !words[2].starts_with("0x"sv))
                return error("expected: endpoint Name 0xMAGIC");
            // The "0x" is cut off before parsing: 0x1F is parsed as "1F" and gives 31. A bare "0x"
            // or a value beyond 32 bits yields nothing and is refused below.
            auto const magic = AK::StringUtils::parse_uint<u32>(words[2].substring_view(2), TrimWhitespace::No, 16);
            if (!magic.has_value())
                return error("the magic is not a 32-bit hexadecimal number");
            m_endpoint.name = words[1].to_byte_string();
            m_endpoint.magic = *magic;
            return {};
        }

        ErrorOr<void, ParseError> parse_message(Vector<StringView, 0> const& words, MessageKind kind)
        {
            if (m_endpoint.name.is_empty())
                return error("messages follow the endpoint line");
            // The marker is recognised on asynchronous messages only. On a request or response it
            // leaves three words, which the next check rejects.
            bool const without_sender = kind == MessageKind::Asynchronous && words.size() == 3 && words[2] == "without-sender"sv;
            if ((words.size() != 2 && !without_sender) || !is_identifier(words[1]))
                return error(ByteString::formatted("expected: {} Name{}", words[0], kind == MessageKind::Asynchronous ? " [without-sender]"sv : ""sv));
            auto const name = words[1].to_byte_string();
            // Names are unique across the whole endpoint, so a response cannot share the name of
            // its request.
            for (auto const& message : m_endpoint.messages) {
                if (message.name == name)
                    return error(ByteString::formatted("the message {} is declared twice", name));
            }
            // Together these two checks keep each request directly followed by exactly one
            // response; only field lines can stand between them.
            if (awaits_response() && kind != MessageKind::Response)
                return error(ByteString::formatted("the request {} has no response", m_endpoint.messages.last().name));
            if (kind == MessageKind::Response && !awaits_response())
                return error(ByteString::formatted("the response {} follows no request", name));

            MessageDeclaration message;
            message.name = name;
            message.kind = kind;
            // Taken before the append, so the first message gets 1. A request declared third gets
            // 3 and its response 4, which means that inserting a message renumbers all those after
            // it.
            message.id = static_cast<i32>(m_endpoint.messages.size() + 1);
            message.has_sender = !without_sender;
            m_endpoint.messages.append(move(message));
            return {};
        }

        ErrorOr<void, ParseError> parse_field(StringView content)
        {
            if (m_endpoint.messages.is_empty())
                return error("a field belongs to a message");
            // Splits at the first colon, so a type may contain colons itself: "origin: Web::Point"
            // gives the name "origin" and the type "Web::Point". The type is only checked for not
            // being empty.
            auto const colon = content.find(':');
            if (!colon.has_value())
                return error("expected: name: Type");
            auto const name = content.substring_view(0, *colon).trim_whitespace();
            auto const type = content.substring_view(*colon + 1).trim_whitespace();
            if (!is_identifier(name) || type.is_empty())
                return error("expected: name: Type");

            if (is_reserved(name))
                return error(ByteString::formatted("the field name {} is taken by the generated message class", name));

            // Fields go to the latest message, so their order in the text is their order in the
            // declaration. The same name may be used again in another message.
            auto& message = m_endpoint.messages.last();
            for (auto const& field : message.fields) {
                if (field.name == name)
                    return error(ByteString::formatted("the field {} is declared twice", name));
            }
            message.fields.append({name.to_byte_string(), type.to_byte_string()});
            return {};
        }

        bool is_reserved(StringView field_name) const
        {
            // The comparison is exact, including case.
            for (auto taken : m_reserved_field_names) {
                if (field_name == taken)
                    return true;
            }
            return false;
        }

        Span<StringView const> m_reserved_field_names;
        EndpointDeclaration m_endpoint;
        size_t m_line{0};
    };

}

ErrorOr<EndpointDeclaration, ParseError> parse_endpoint_declaration(StringView text, Span<StringView const> reserved_field_names)
{
    // A new parser for each call, so nothing carries over between declarations. The result holds
    // its own copies of the names and types and does not depend on the text afterwards.
    return Parser{reserved_field_names}.parse(text);
}

}
