/*
 * Decodes pattern text into code points and cuts them into a token list in one forward pass. The
 * first code point of each token picks its kind; names and regexp groups then scan ahead with a
 * position of their own. The current index stays at the token's start until the token is added, so
 * a failed scan can be dropped without undoing anything. All malformed pieces go through one
 * function, which applies the policy.
 */
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/pattern/tokenizer.h>
#include <LibURL/SecondHalf/url/input.h>
#include <LibURL/SecondHalf/url/types.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <limits>

namespace url::pattern {

namespace {

    // Works through the code points once, front to back; every step moves
    // the current index forward, so a text of n code points takes O(n).
    class Tokenizer {
    public:
        Tokenizer(ak::Vector<std::uint32_t> code_points, TokenizePolicy policy)
            : m_code_points(std::move(code_points))
            , m_policy(policy)
        {
        }

        // Moves the token list out, so a tokenizer runs once.
        Result<ak::Vector<Token>> run()
        {
            while (m_index < m_code_points.size()) {
                if (!step())
                    return ErrorText{ak::String(tokenize_error_text)};
            }
            m_index = m_code_points.size();
            // The explicit length of zero keeps the value empty; there is no code point at this
            // index to read.
            add_token(TokenType::End, m_index, m_index, 0);
            return std::move(m_tokens);
        }

    private:
        // False when a strict run must stop.
        bool step()
        {
            std::size_t const next_index = m_index + 1;
            switch (m_code_points[m_index]) {
            case '*':
                add_token(TokenType::Asterisk, next_index, m_index);
                return true;
            case '+':
            case '?':
                add_token(TokenType::OtherModifier, next_index, m_index);
                return true;
            case '\\':
                // A backslash at the very end has nothing to escape.
                if (next_index == m_code_points.size())
                    return process_tokenizing_error(next_index, m_index);
                // The value is the escaped code point without its backslash, but the token's index
                // is the backslash's. For "\:" at index 0 the value is ":", the index 0, and the
                // next token starts at 2.
                add_token(TokenType::EscapedChar, next_index + 1, next_index, 1);
                return true;
            case '{':
                add_token(TokenType::Open, next_index, m_index);
                return true;
            case '}':
                add_token(TokenType::Close, next_index, m_index);
                return true;
            case ':':
                return read_name();
            case '(':
                return read_regexp();
            default:
                add_token(TokenType::Char, next_index, m_index);
                return true;
            }
        }

        // Takes the longest run of name code points after the colon. In ":id2/x" the scan goes
        // from 1 to 4 and gives the value "id2"; the token's index is still that of the colon. A
        // colon with no name after it is malformed.
        bool read_name()
        {
            std::size_t const name_start = m_index + 1;
            std::size_t name_end = name_start;
            while (name_end < m_code_points.size() && is_valid_name_code_point(m_code_points[name_end], name_end == name_start))
                ++name_end;
            if (name_end == name_start)
                return process_tokenizing_error(name_start, m_index);
            add_token(TokenType::Name, name_end, name_start);
            return true;
        }

        // A group may nest only groups that start with "?", and holds ASCII
        // only; the scan keeps a depth count rather than recursing.
        bool read_regexp()
        {
            std::size_t const regexp_start = m_index + 1;
            std::size_t const length = m_code_points.size();
            std::size_t position = regexp_start;
            std::size_t depth = 1;
            while (position < length) {
                auto const code_point = m_code_points[position];
                // A question mark right after the opening parenthesis is refused, so "(?:a)"
                // cannot be a group by itself, though "((?:a))" fails as well, because its second
                // parenthesis starts a group where the first code point is not followed by text of
                // its own.
                if (code_point > 0x7f || (position == regexp_start && code_point == '?'))
                    return process_tokenizing_error(regexp_start, m_index);
                if (code_point == '\\') {
                    if (position + 1 == length || m_code_points[position + 1] > 0x7f)
                        return process_tokenizing_error(regexp_start, m_index);
                    // Skips the escaped code point too, so that "\)" does not close the group and
                    // "\(" does not open one. The backslash stays in the value.
                    position += 2;
                    continue;
                }
                if (code_point == ')') {
                    if (--depth == 0) {
                        // Moves past the closing parenthesis, where the next token starts.
                        ++position;
                        break;
                    }
                } else if (code_point == '(') {
                    ++depth;
                    if (position + 1 == length || m_code_points[position + 1] != '?')
                        return process_tokenizing_error(regexp_start, m_index);
                }
                ++position;
            }
            // The text ended before the group was closed.
            if (depth != 0)
                return process_tokenizing_error(regexp_start, m_index);
            // Leaves out the closing parenthesis: for "(ab)" at index 0 this is 4 - 1 - 1 = 2. It
            // cannot wrap, since a closed group puts position at least one past regexp_start. "()"
            // gives 0 and is refused.
            std::size_t const regexp_length = position - regexp_start - 1;
            if (regexp_length == 0)
                return process_tokenizing_error(regexp_start, m_index);
            add_token(TokenType::Regexp, position, regexp_start, regexp_length);
            return true;
        }

        // Callers pass the index right after the offending code point, so a lenient run turns just
        // that one into an InvalidChar token and reads on behind it. An unclosed "(ab" becomes
        // InvalidChar "(", then Char "a" and Char "b".
        bool process_tokenizing_error(std::size_t next_index, std::size_t value_index)
        {
            if (m_policy == TokenizePolicy::Strict)
                return false;
            add_token(TokenType::InvalidChar, next_index, value_index);
            return true;
        }

        // Records the start of the token before moving m_index to the next one; the order matters,
        // as both use the same field. The cast loses nothing, because tokenize limits the length
        // of the text.
        void add_token(TokenType type, std::size_t next_index, std::size_t value_index, std::size_t value_length)
        {
            ak::String value;
            for (std::size_t i = value_index; i < value_index + value_length; ++i)
                ak::append_utf8(value, m_code_points[i]);
            m_tokens.push_back(Token{std::move(value), static_cast<std::uint32_t>(m_index), type});
            m_index = next_index;
        }

        // For tokens whose value runs from value_index up to the start of the next token.
        void add_token(TokenType type, std::size_t next_index, std::size_t value_index)
        {
            add_token(type, next_index, value_index, next_index - value_index);
        }

        ak::Vector<std::uint32_t> m_code_points;
        TokenizePolicy m_policy;
        ak::Vector<Token> m_tokens;
        // Where the current token starts.
        std::size_t m_index{0};
    };

}

// The index counts code points, not bytes.
ak::String token_text(Token const& token)
{
    ak::String text{token_type_name(token.type)};
    text += ", index: ";
    append_decimal(text, token.index);
    text += ", value: '";
    text += token.value;
    text += "'";
    return text;
}

std::string_view token_type_name(TokenType type)
{
    switch (type) {
    case TokenType::Open:
        return "Open";
    case TokenType::Close:
        return "Close";
    case TokenType::Regexp:
        return "Regexp";
    case TokenType::Name:
        return "Name";
    case TokenType::Char:
        return "Char";
    case TokenType::EscapedChar:
        return "EscapedChar";
    case TokenType::OtherModifier:
        return "OtherModifier";
    case TokenType::Asterisk:
        return "Asterisk";
    case TokenType::End:
        return "End";
    case TokenType::InvalidChar:
        return "InvalidChar";
    }
    // Reached only by a number outside the enumeration.
    return "unknown";
}

// Decodes as far as the text is well-formed and steps over bad bytes singly. The bytes of "a",
// 0xff, "b" give three code points, with U+FFFD in the middle.
ak::Vector<std::uint32_t> code_points_from_utf8(std::string_view text)
{
    ak::Vector<std::uint32_t> code_points;
    code_points.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        auto const start = offset;
        auto const code_point = ak::decode_utf8(text, offset);
        if (!code_point) {
            // Counts from the saved start, so the result does not depend on where a failed decode
            // left the offset.
            offset = start + 1;
            code_points.push_back(0xfffd);
            continue;
        }
        code_points.push_back(*code_point);
    }
    return code_points;
}

Result<ak::Vector<Token>> tokenize(std::string_view input, TokenizePolicy policy)
{
    // A code point takes at least one byte, so this bounds every position.
    if (input.size() > std::numeric_limits<std::uint32_t>::max())
        return ErrorText{ak::String(tokenize_error_text)};
    if (policy != TokenizePolicy::Strict)
        policy = TokenizePolicy::Lenient;
    return Tokenizer(code_points_from_utf8(input), policy).run();
}

// Digits may continue a name but not start one: ":a1" holds the name "a1", ":1" holds none. Other
// ASCII is settled here, and the Unicode tables are asked only above 0x7f.
bool is_valid_name_code_point(std::uint32_t code_point, bool first)
{
    if (code_point == '$' || code_point == '_' || is_ascii_alpha(code_point))
        return true;
    if (code_point <= 0x7f)
        return !first && is_ascii_digit(code_point);
    return first ? unicode_is_id_start(code_point) : unicode_is_id_continue(code_point);
}

}
