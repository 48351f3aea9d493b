#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/pattern/canonicalization.h>
#include <LibURL/SecondHalf/pattern/component.h>
#include <LibURL/SecondHalf/pattern/constructor_string_parser.h>
#include <LibURL/SecondHalf/pattern/tokenizer.h>

namespace url::pattern {

namespace {

    // The order follows the order of components in a URL, and state_between compares the numeric
    // values, so a new state must go in its proper place.
    enum class State : std::uint8_t {
        Init = 0,
        Protocol = 1,
        Authority = 2,
        Username = 3,
        Password = 4,
        Hostname = 5,
        Port = 6,
        Pathname = 7,
        Search = 8,
        Hash = 9,
        Done = 10,
    };

    bool state_between(State state, State first, State last) { return state >= first && state <= last; }

    class ConstructorStringParser {
    public:
        ConstructorStringParser(ak::Vector<Token> tokens, ak::Vector<std::uint32_t> code_points)
            : m_tokens(std::move(tokens))
            , m_code_points(std::move(code_points))
        {
        }

        Result<URLPatternInit> run()
        {
            while (m_token_index < m_tokens.size()) {
                // Reset on each round, because state changes and rewinds set it to 0 to have the
                // token they moved to examined next.
                m_token_increment = 1;
                if (current().type == TokenType::End) {
                    // No protocol was found, so the string is relative and is read again from the
                    // start as a hash, a search or a path. Components before it stay absent, since
                    // change_state fills in no defaults when it leaves Init.
                    if (m_state == State::Init) {
                        rewind();
                        if (is_hash_prefix())
                            change_state(State::Hash, 1);
                        else if (is_search_prefix())
                            change_state(State::Search, 1);
                        else
                            change_state(State::Pathname, 0);
                        advance();
                        continue;
                    }
                    // The input ended with no '@', '/', '?' or '#' after the authority began, so
                    // all of that text is the hostname and perhaps a port.
                    if (m_state == State::Authority) {
                        rewind_and_set_state(State::Hostname);
                        advance();
                        continue;
                    }
                    change_state(State::Done, 0);
                    break;
                }
                if (current().type == TokenType::Open) {
                    ++m_group_depth;
                    advance();
                    continue;
                }
                // Text inside braces cannot end a component, so a '/' or ':' there is passed over.
                // The closing token itself goes on to step.
                if (m_group_depth > 0) {
                    if (current().type != TokenType::Close) {
                        advance();
                        continue;
                    }
                    --m_group_depth;
                }
                AK_RESULT_TRY(step());
                advance();
            }
            // A hostname without a port means the default port, so the port becomes empty and not
            // absent; an absent port would say nothing about it.
            if (m_result.hostname && !m_result.port)
                m_result.port = ak::String();
            return std::move(m_result);
        }

    private:
        // Lookahead may run past the list, as when ':' is the last character. Such an index gives
        // the End token, which matches no character test.
        Token const& safe_token(std::size_t index) const
        {
            if (index < m_tokens.size())
                return m_tokens[index];
            if (m_tokens.empty() || m_tokens.back().type != TokenType::End)
                ak::panic("assertion failed: the token list ends with an End token");
            return m_tokens.back();
        }

        Token const& current() const { return safe_token(m_token_index); }

        void advance() { m_token_index += m_token_increment; }

        bool is_non_special_pattern_char(std::size_t index, char32_t code_point) const
        {
            auto const& token = safe_token(index);
            if (token.type != TokenType::Char && token.type != TokenType::EscapedChar && token.type != TokenType::InvalidChar)
                return false;
            if (token.value.empty())
                return false;
            std::size_t offset = 0;
            auto const first = ak::decode_utf8(token.value, offset);
            return first && *first == code_point;
        }

        bool is_current(char32_t code_point) const { return is_non_special_pattern_char(m_token_index, code_point); }
        bool is_hash_prefix() const { return is_current('#'); }
        bool is_protocol_suffix() const { return is_current(':'); }
        bool is_identity_terminator() const { return is_current('@'); }
        bool is_password_prefix() const { return is_current(':'); }
        bool is_port_prefix() const { return is_current(':'); }
        bool is_pathname_start() const { return is_current('/'); }
        bool is_ipv6_open() const { return is_current('['); }
        bool is_ipv6_close() const { return is_current(']'); }

        bool next_is_authority_slashes() const
        {
            return is_non_special_pattern_char(m_token_index + 1, '/') && is_non_special_pattern_char(m_token_index + 2, '/');
        }

        bool is_search_prefix() const
        {
            if (is_current('?'))
                return true;
            // A bare '?' is also the modifier for "optional", so the token before it decides.
            // After a name, a regular expression, a closing brace or '*' it is a modifier, as in
            // "/:id?"; after a plain character, as in "/a?q", it starts the search.
            if (current().value != "?")
                return false;
            if (m_token_index == 0)
                return true;
            auto const previous = safe_token(m_token_index - 1).type;
            return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close && previous != TokenType::Asterisk;
        }

        // Token indices count code points of the input, not bytes. Copying from the input and not
        // from the token values keeps braces, backslashes and other pattern syntax for the later
        // compilation. The current token is left out.
        ak::String make_component_string() const
        {
            auto const start = safe_token(m_component_start).index;
            auto const end = current().index;
            ak::String text;
            for (std::size_t i = start; i < end && i < m_code_points.size(); ++i)
                ak::append_utf8(text, m_code_points[i]);
            return text;
        }

        // Init, Authority and Done have no field of their own, so leaving them stores nothing.
        std::optional<ak::String>* field_of(State state)
        {
            switch (state) {
            case State::Protocol:
                return &m_result.protocol;
            case State::Username:
                return &m_result.username;
            case State::Password:
                return &m_result.password;
            case State::Hostname:
                return &m_result.hostname;
            case State::Port:
                return &m_result.port;
            case State::Pathname:
                return &m_result.pathname;
            case State::Search:
                return &m_result.search;
            case State::Hash:
                return &m_result.hash;
            default:
                return nullptr;
            }
        }

        // The skip covers the delimiter, which belongs to neither component: 1 for '?', 3 for
        // "://", and 0 for the '/' that is part of the path. The old component's text must be
        // stored first, since it is measured from m_component_start to the current token.
        void change_state(State new_state, std::uint32_t skip)
        {
            if (auto* field = field_of(m_state))
                *field = make_component_string();
            if (m_state != State::Init && new_state != State::Done) {
                bool const before_hostname = m_state == State::Protocol || m_state == State::Authority || m_state == State::Username || m_state == State::Password;
                bool const after_hostname = state_between(new_state, State::Port, State::Hash);
                if (before_hostname && after_hostname && !m_result.hostname)
                    m_result.hostname = ak::String();
                if (state_between(m_state, State::Protocol, State::Port) && (new_state == State::Search || new_state == State::Hash) && !m_result.pathname)
                    m_result.pathname = ak::String(m_protocol_matches_special_scheme ? "/" : "");
                if (state_between(m_state, State::Protocol, State::Pathname) && new_state == State::Hash && !m_result.search)
                    m_result.search = ak::String();
            }
            m_state = new_state;
            m_token_index += skip;
            m_component_start = m_token_index;
            m_token_increment = 0;
        }

        // The increment of 0 keeps the advance that follows from stepping over the component's
        // first token.
        void rewind()
        {
            m_token_index = m_component_start;
            m_token_increment = 0;
        }

        // Unlike change_state, this stores no text and keeps the component's start, because the
        // same tokens are about to be read again.
        void rewind_and_set_state(State state)
        {
            rewind();
            m_state = state;
        }

        // Compiles the protocol text as a pattern of its own, since it may be something like
        // "http{s}?". A protocol that does not compile makes the whole parse fail.
        Result<void> compute_protocol_matches_special_scheme()
        {
            auto const protocol = make_component_string();
            auto const component = AK_RESULT_TRY(Component::compile(protocol, encoding_callback(Canonicalizer::Protocol), PatternOptions{}));
            m_protocol_matches_special_scheme = component.matches_special_scheme();
            return {};
        }

        // The ways out of the states after the protocol: a query or a
        // fragment starts, or (before the path) the path does.
        void move_on_to_search_or_hash()
        {
            if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
        }

        void move_on_to_pathname_search_or_hash()
        {
            if (is_pathname_start())
                change_state(State::Pathname, 0);
            else
                move_on_to_search_or_hash();
        }

        Result<void> step()
        {
            switch (m_state) {
            case State::Init:
                if (is_protocol_suffix())
                    rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                if (is_protocol_suffix()) {
                    // Must come before change_state, which moves the component start that the
                    // protocol text is measured from.
                    AK_RESULT_TRY(compute_protocol_matches_special_scheme());
                    auto next_state = State::Pathname;
                    std::uint32_t skip = 1;
                    // Two slashes lead to an authority for any scheme. A special scheme gets one
                    // without them too, and then just the ':' is skipped.
                    if (next_is_authority_slashes()) {
                        next_state = State::Authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next_state = State::Authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            case State::Authority:
                // Whether the text is a user name or a hostname shows only at the first of these
                // characters: "u@h" is read again as a user name, "h/a" as a hostname.
                if (is_identity_terminator())
                    rewind_and_set_state(State::Username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(State::Hostname);
                break;
            case State::Username:
                if (is_password_prefix())
                    change_state(State::Password, 1);
                else if (is_identity_terminator())
                    change_state(State::Hostname, 1);
                break;
            case State::Password:
                if (is_identity_terminator())
                    change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // Colons within brackets belong to an IPv6 address. In "[::1]:80" just the last
                // ':' is seen at depth 0 and starts the port.
                if (is_ipv6_open())
                    ++m_hostname_ipv6_bracket_depth;
                else if (is_ipv6_close())
                    --m_hostname_ipv6_bracket_depth;
                else if (is_port_prefix() && m_hostname_ipv6_bracket_depth == 0)
                    change_state(State::Port, 1);
                else
                    move_on_to_pathname_search_or_hash();
                break;
            case State::Port:
                move_on_to_pathname_search_or_hash();
                break;
            case State::Pathname:
                move_on_to_search_or_hash();
                break;
            case State::Search:
                // A further '?' is ordinary text here; only '#' ends the search.
                if (is_hash_prefix())
                    change_state(State::Hash, 1);
                break;
            case State::Hash:
                break;
            case State::Done:
                ak::panic("assertion failed: the Done state ends the loop");
            }
            return {};
        }

        ak::Vector<Token> m_tokens;
        ak::Vector<std::uint32_t> m_code_points;
        URLPatternInit m_result;
        // Token index at which the current component begins, and the place rewind returns to.
        std::uint32_t m_component_start{0};
        std::uint32_t m_token_index{0};
        std::uint32_t m_token_increment{1};
        std::uint32_t m_group_depth{0};
        std::uint32_t m_hostname_ipv6_bracket_depth{0};
        bool m_protocol_matches_special_scheme{false};
        State m_state{State::Init};
    };

}

// The lenient policy keeps text that is no valid pattern syntax as tokens, so a ':' between URL
// components does not fail the parse. Tokens and code points must come from the same input,
// because the tokens index into the code points.
Result<URLPatternInit> parse_constructor_string(std::string_view input)
{
    auto tokens = AK_RESULT_TRY(tokenize(input, TokenizePolicy::Lenient));
    return ConstructorStringParser(std::move(tokens), code_points_from_utf8(input)).run();
}

}
