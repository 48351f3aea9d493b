/*
 * Turns pattern text into a list of parts: fixed text, wildcards and expressions, each with its
 * modifier. The text is first split into tokens, then a parser used for one run repeats step until
 * the End token is consumed. Plain characters gather in a pending value shared by the steps, which
 * is encoded and added as one part before a later part or the end, so parts keep the order of the
 * text. A tokenizer or encoding error, a duplicate name or a missing token ends the parse.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/pattern/pattern_parser.h>
#include <LibURL/SecondHalf/pattern/string.h>
#include <LibURL/SecondHalf/pattern/tokenizer.h>
#include <charconv>
#include <unordered_set>

namespace url::pattern {

namespace {

    struct NameHash {
        std::size_t operator()(ak::String const& name) const { return std::hash<std::string_view>{}(name); }
    };

    using NameSet = std::unordered_set<ak::String, NameHash, std::equal_to<ak::String>, ak::Allocator<ak::String>>;

    ak::String decimal_text(std::uint64_t number)
    {
        // The largest 64-bit number has 20 digits, so to_chars cannot run out of room. It writes
        // no terminator, hence the end pointer.
        char digits[20];
        auto const end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
        return ak::String(digits, end);
    }

    // Reads the token list front to back; each token is consumed once, so
    // parsing is linear in the number of tokens.
    class PatternParser {
    public:
        PatternParser(ak::Vector<Token> tokens, PatternOptions const& options, EncodingCallback encoding_callback)
            : m_tokens(std::move(tokens))
            , m_encoding_callback(std::move(encoding_callback))
            , m_segment_wildcard_regexp(generate_segment_wildcard_regexp(options))
            , m_prefix_text(code_point_option_text(options.prefix_code_point))
        {
        }

        Result<ak::Vector<Part>> run()
        {
            while (m_index < m_tokens.size())
                AK_RESULT_TRY(step());
            return std::move(m_parts);
        }

    private:
        // Tries the possible forms in a fixed order: a group with an optional character before it,
        // a single text token, a braced group, then the End token. With "/" as prefix, "ab/:id?"
        // adds "a" and then "b" to the pending text, and the third step takes "/", the name and
        // "?" together as one optional part.
        Result<void> step()
        {
            auto const* char_token = try_consume_token(TokenType::Char);
            auto const* name_token = try_consume_token(TokenType::Name);
            auto const* regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
            if (name_token || regexp_or_wildcard_token) {
                ak::String prefix;
                if (char_token)
                    prefix = char_token->value;
                // A character other than the configured prefix belongs to the text before the
                // group: in "a:b" with "/" as prefix, "a" becomes fixed text. Without a configured
                // prefix the optional is empty and equals no text, so this applies to every
                // character.
                if (!prefix.empty() && prefix != m_prefix_text) {
                    m_pending_fixed_value += prefix;
                    prefix.clear();
                }
                AK_RESULT_TRY(maybe_add_part_from_pending_fixed_value());
                auto const* modifier_token = try_consume_modifier_token();
                return add_part(std::move(prefix), name_token, regexp_or_wildcard_token, {}, modifier_token);
            }

            // Escaped characters are tried only here and in braces, never as an implicit prefix,
            // so "\/:id" keeps its slash outside the group.
            auto const* fixed_token = char_token ? char_token : try_consume_token(TokenType::EscapedChar);
            if (fixed_token) {
                m_pending_fixed_value += fixed_token->value;
                return {};
            }

            // Inside braces any text may be the prefix or suffix: "{a:b(c)d}?" has prefix "a",
            // name "b", an expression, suffix "d" and an optional modifier. Braces do not nest,
            // since a second Open token fails the check for Close.
            if (try_consume_token(TokenType::Open)) {
                auto prefix = consume_text();
                name_token = try_consume_token(TokenType::Name);
                regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
                auto suffix = consume_text();
                AK_RESULT_TRY(consume_required_token(TokenType::Close));
                auto const* modifier_token = try_consume_modifier_token();
                return add_part(std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix), modifier_token);
            }

            // Only the end of the pattern is valid here, so a stray modifier such as a leading "?"
            // is reported as a missing End token.
            AK_RESULT_TRY(maybe_add_part_from_pending_fixed_value());
            AK_RESULT_TRY(consume_required_token(TokenType::End));
            return {};
        }

        Token const& token_at(std::size_t index) const
        {
            // Consuming the End token ends the loop, so nothing reads past it.
            if (index >= m_tokens.size())
                ak::panic("a pattern token is read only up to the End token");
            return m_tokens[index];
        }

        // On a mismatch the index stays put, so the caller can try another type. The pointer
        // refers into m_tokens and stays valid because the list is not changed after construction.
        Token const* try_consume_token(TokenType type)
        {
            auto const& token = token_at(m_index);
            if (token.type != type)
                return nullptr;
            ++m_index;
            return &token;
        }

        Token const* try_consume_modifier_token()
        {
            if (auto const* token = try_consume_token(TokenType::OtherModifier))
                return token;
            return try_consume_token(TokenType::Asterisk);
        }

        // After a name an asterisk is left for the modifier step, so ":a*" repeats the name.
        // Without a name it is a wildcard, and "**" is a wildcard with a zero-or-more modifier.
        Token const* try_consume_regexp_or_wildcard_token(Token const* name_token)
        {
            if (auto const* token = try_consume_token(TokenType::Regexp))
                return token;
            if (name_token)
                return nullptr;
            return try_consume_token(TokenType::Asterisk);
        }

        // Stops at the first token that is not text without consuming it, and returns an empty
        // text if there was none.
        ak::String consume_text()
        {
            ak::String text;
            while (true) {
                auto const* token = try_consume_token(TokenType::Char);
                if (!token)
                    token = try_consume_token(TokenType::EscapedChar);
                if (!token)
                    return text;
                text += token->value;
            }
        }

        Result<void> consume_required_token(TokenType type)
        {
            if (try_consume_token(type))
                return {};
            ak::String text("Missing required token '");
            text += token_type_name(type);
            text += "' in URL pattern";
            return ErrorText{std::move(text)};
        }

        Result<ak::String> encode(std::string_view text) { return m_encoding_callback(text); }

        // Encoding waits until the run of text is complete, so the callback sees it whole and not
        // one character at a time.
        Result<void> maybe_add_part_from_pending_fixed_value()
        {
            if (m_pending_fixed_value.empty())
                return {};
            auto encoded_value = AK_RESULT_TRY(encode(m_pending_fixed_value));
            m_pending_fixed_value.clear();
            m_parts.push_back(Part{std::move(encoded_value), {}, {}, {}, PartType::FixedText, PartModifier::None});
            return {};
        }

        static PartModifier modifier_from_token(Token const* modifier_token)
        {
            if (!modifier_token)
                return PartModifier::None;
            if (modifier_token->value == "?")
                return PartModifier::Optional;
            if (modifier_token->value == "*")
                return PartModifier::ZeroOrMore;
            if (modifier_token->value == "+")
                return PartModifier::OneOrMore;
            ak::panic("a modifier token holds one of \"?\", \"*\" and \"+\"");
        }

        Result<void> add_part(ak::String prefix, Token const* name_token, Token const* regexp_or_wildcard_token, ak::String suffix, Token const* modifier_token)
        {
            auto const modifier = modifier_from_token(modifier_token);
            // Braces without a modifier merely group text, so "a{b}c" ends up as the single fixed
            // part "abc".
            if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::None) {
                m_pending_fixed_value += prefix;
                return {};
            }
            AK_RESULT_TRY(maybe_add_part_from_pending_fixed_value());
            if (!name_token && !regexp_or_wildcard_token) {
                // A group without a name or an expression holds its text as
                // its prefix: consume_text took every text token before the
                // suffix could have any.
                if (!suffix.empty())
                    ak::panic("a group with neither name nor expression has no suffix");
                // An empty group such as "{}?" adds no part.
                if (prefix.empty())
                    return {};
                auto encoded_value = AK_RESULT_TRY(encode(prefix));
                m_parts.push_back(Part{std::move(encoded_value), {}, {}, {}, PartType::FixedText, modifier});
                return {};
            }

            ak::String regexp_value;
            if (!regexp_or_wildcard_token)
                regexp_value = m_segment_wildcard_regexp;
            else if (regexp_or_wildcard_token->type == TokenType::Asterisk)
                regexp_value = full_wildcard_regexp_value;
            else
                regexp_value = regexp_or_wildcard_token->value;

            auto type = PartType::Regexp;
            // The comparison is on text, not on the token, so an expression spelled exactly like a
            // wildcard gets the same part type as the short form. The type then says it all and
            // the text is cleared.
            if (regexp_value == m_segment_wildcard_regexp) {
                type = PartType::SegmentWildcard;
                regexp_value.clear();
            } else if (regexp_value == full_wildcard_regexp_value) {
                type = PartType::FullWildcard;
                regexp_value.clear();
            }

            ak::String name;
            if (name_token)
                name = name_token->value;
            else
                name = decimal_text(m_next_numeric_name++);
            if (m_names.contains(name)) {
                ak::String text("Duplicate name '");
                text += name;
                text += "' provided in URL pattern";
                return ErrorText{std::move(text)};
            }

            // Only the prefix and suffix are encoded; the expression is passed on as written.
            auto encoded_prefix = AK_RESULT_TRY(encode(prefix));
            auto encoded_suffix = AK_RESULT_TRY(encode(suffix));
            // The set takes its copy before the next line moves the name into the part.
            m_names.insert(name);
            m_parts.push_back(Part{std::move(regexp_value), std::move(name), std::move(encoded_prefix), std::move(encoded_suffix), type, modifier});
            return {};
        }

        ak::Vector<Token> m_tokens;
        std::size_t m_index{0};
        EncodingCallback m_encoding_callback;
        ak::String m_segment_wildcard_regexp;
        std::optional<ak::String> m_prefix_text;
        ak::Vector<Part> m_parts;
        // Every name in m_parts, so that a duplicate is found without a scan.
        NameSet m_names;
        // Fixed text read but not yet a part. It must be flushed before another part is added, or
        // the text would land after it.
        ak::String m_pending_fixed_value;
        std::uint64_t m_next_numeric_name{0};
    };

}

// No code point gives an absent value and not an empty text, so the two cannot be confused.
std::optional<ak::String> code_point_option_text(std::uint32_t code_point)
{
    if (code_point == no_code_point)
        return std::nullopt;
    ak::String text;
    ak::append_utf8(text, code_point);
    return text;
}

Result<ak::Vector<Part>> parse_pattern_string(std::string_view input, PatternOptions const& options, EncodingCallback encoding_callback)
{
    // The whole input is tokenized first, so a tokenizer error is returned before any part is
    // built or encoded.
    auto tokens = AK_RESULT_TRY(tokenize(input, TokenizePolicy::Strict));
    return PatternParser(std::move(tokens), options, std::move(encoding_callback)).run();
}

}
