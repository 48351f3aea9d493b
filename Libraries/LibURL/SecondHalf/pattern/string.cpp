/*
 * Writes a part list out twice: as an anchored regular expression with the names of its groups,
 * and as a pattern string. Each output has a builder that is made for one call, walks the parts in
 * order and appends to one result. Both take the segment wildcard's expression from the same
 * generator and pass fixed text, prefixes and suffixes through an ASCII-only escaper. The
 * expression builder treats each part on its own, while the pattern string builder also looks at a
 * part's neighbours, since they decide whether braces are needed.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/pattern/string.h>
#include <LibURL/SecondHalf/pattern/tokenizer.h>
#include <LibURL/SecondHalf/url/input.h>

namespace url::pattern {

namespace {

    // Puts a backslash before each character found in special_characters and copies the rest. A
    // byte above 0x7f stops the program with the caller's message, so text must have been encoded
    // before it gets here.
    ak::String escape_ascii(std::string_view text, std::string_view special_characters, char const* caller)
    {
        ak::String result;
        // Worst case, where every character needs a backslash.
        result.reserve(text.size() * 2);
        for (char const character : text) {
            // The cast matters where char is signed: byte 0xe9 would compare as a negative number
            // and pass.
            if (static_cast<unsigned char>(character) > 0x7f)
                ak::panic(caller);
            if (special_characters.find(character) != std::string_view::npos)
                result += '\\';
            result += character;
        }
        return result;
    }

    // The same characters serve as quantifiers in the expression and as modifiers in the pattern
    // string, so both builders share this.
    std::string_view modifier_text(PartModifier modifier)
    {
        switch (modifier) {
        case PartModifier::None:
            return "";
        case PartModifier::Optional:
            return "?";
        case PartModifier::ZeroOrMore:
            return "*";
        case PartModifier::OneOrMore:
            return "+";
        }
        ak::panic("a part modifier is one of its four values");
    }

    // Numeric names were made up by the parser; only a name of the
    // pattern's own is written out.
    bool has_custom_name(Part const& part) { return !part.name.empty() && !is_ascii_digit(part.name.front()); }

    // Asks whether text written straight after a name would be read as more of it. The code point
    // is tested as a later one, not a first one, so a digit counts too. Empty or undecodable text
    // gives false.
    bool starts_with_name_continuation(std::string_view text)
    {
        if (text.empty())
            return false;
        std::size_t offset = 0;
        auto const code_point = ak::decode_utf8(text, offset);
        return code_point && is_valid_name_code_point(*code_point, false);
    }

    // Builds the expression and the name list side by side, so that the two stay in step. The
    // segment wildcard's expression depends only on the options and is made once, up front.
    class RegularExpressionBuilder {
    public:
        explicit RegularExpressionBuilder(PatternOptions const& options)
            : m_segment_wildcard_regexp(generate_segment_wildcard_regexp(options))
        {
        }

        // The anchors make the expression cover the whole component. The result is moved out at
        // the end, so a builder serves one call.
        RegularExpressionAndNameList build(ak::Vector<Part> const& parts)
        {
            m_result.regular_expression = "^";
            for (auto const& part : parts) {
                if (part.type == PartType::FixedText)
                    append_fixed_text(part);
                else
                    append_group(part);
            }
            m_result.regular_expression += '$';
            return std::move(m_result);
        }

    private:
        void append_fixed_text(Part const& part)
        {
            auto& out = m_result.regular_expression;
            if (part.modifier == PartModifier::None) {
                out += escape_regexp_string(part.value);
                return;
            }
            // The group makes the modifier apply to the whole text: "ab" with Optional becomes
            // (?:ab)?, whereas ab? would make only the b optional.
            out += "(?:";
            out += escape_regexp_string(part.value);
            out += ')';
            out += modifier_text(part.modifier);
        }

        // Adds one capturing group for the part. The other parentheses written here are
        // non-capturing, so that they do not shift the groups against the name list.
        void append_group(Part const& part)
        {
            // The parser names every part it makes that is not fixed text.
            if (part.name.empty())
                ak::panic("a part that is not fixed text has a name");
            m_result.name_list.push_back(part.name);

            // A view, not a copy: it points into the part, the member or a constant, all of which
            // outlive this call.
            std::string_view regexp_value = part.value;
            if (part.type == PartType::SegmentWildcard)
                regexp_value = m_segment_wildcard_regexp;
            else if (part.type == PartType::FullWildcard)
                regexp_value = full_wildcard_regexp_value;

            auto& out = m_result.regular_expression;
            bool const repeats = part.modifier == PartModifier::ZeroOrMore || part.modifier == PartModifier::OneOrMore;
            auto const modifier = modifier_text(part.modifier);
            if (part.prefix.empty() && part.suffix.empty()) {
                if (!repeats) {
                    out += '(';
                    out += regexp_value;
                    out += ')';
                    out += modifier;
                    return;
                }
                // The repetition sits inside the capture. With the modifier outside, as in (x)+,
                // the group would hold only the last repetition.
                out += "((?:";
                out += regexp_value;
                out += ')';
                out += modifier;
                out += ')';
                return;
            }

            auto const escaped_prefix = escape_regexp_string(part.prefix);
            auto const escaped_suffix = escape_regexp_string(part.suffix);
            // Prefix and suffix stay outside the capture but under the modifier, so an optional
            // part drops them together with its value. With "/" as prefix and [^\/]+? as
            // expression, Optional gives (?:\/([^\/]+?))?.
            if (!repeats) {
                out += "(?:";
                out += escaped_prefix;
                out += '(';
                out += regexp_value;
                out += ')';
                out += escaped_suffix;
                out += ')';
                out += modifier;
                return;
            }
            // Later repetitions are each introduced by the suffix and the
            // prefix again; the group captures all of them together.
            out += "(?:";
            // With the prefix "/", no suffix and R for the expression, ZeroOrMore gives
            // (?:\/((?:R)(?:\/(?:R))*))?. On "/a/b" the group captures "a/b", without the first
            // slash.
            out += escaped_prefix;
            out += "((?:";
            out += regexp_value;
            out += ")(?:";
            out += escaped_suffix;
            out += escaped_prefix;
            out += "(?:";
            out += regexp_value;
            out += "))*)";
            out += escaped_suffix;
            out += ')';
            // What is written so far needs at least one repetition, which is already right for
            // OneOrMore; zero is allowed by making the whole group optional.
            if (part.modifier == PartModifier::ZeroOrMore)
                out += '?';
        }

        ak::String m_segment_wildcard_regexp;
        RegularExpressionAndNameList m_result;
    };

    // Writes each part in a short form where that reads back as the same part, and falls back to
    // braces or a spelled-out expression elsewhere. It refers to the caller's part list without
    // copying it, so the list must outlive the builder.
    class PatternStringBuilder {
    public:
        PatternStringBuilder(ak::Vector<Part> const& parts, PatternOptions const& options)
            : m_parts(parts)
            , m_segment_wildcard_regexp(generate_segment_wildcard_regexp(options))
            , m_prefix_text(code_point_option_text(options.prefix_code_point))
        {
        }

        ak::String build()
        {
            for (std::size_t index = 0; index < m_parts.size(); ++index)
                append_part(index);
            return std::move(m_result);
        }

    private:
        void append_part(std::size_t index)
        {
            auto const& part = m_parts[index];
            // Null at either end of the list; the checks below test for that before they look at a
            // neighbour.
            Part const* previous_part = index > 0 ? &m_parts[index - 1] : nullptr;
            Part const* next_part = index + 1 < m_parts.size() ? &m_parts[index + 1] : nullptr;

            if (part.type == PartType::FixedText) {
                if (part.modifier == PartModifier::None) {
                    m_result += escape_pattern_string(part.value);
                    return;
                }
                m_result += '{';
                m_result += escape_pattern_string(part.value);
                m_result += '}';
                m_result += modifier_text(part.modifier);
                return;
            }

            bool const custom_name = has_custom_name(part);
            // Decided before anything is written, because the opening brace precedes the prefix
            // and the choice between * and (.*) depends on it as well.
            bool const needs_grouping = part_needs_grouping(part, custom_name, previous_part, next_part);
            if (needs_grouping)
                m_result += '{';
            m_result += escape_pattern_string(part.prefix);
            if (custom_name) {
                m_result += ':';
                m_result += part.name;
            }
            append_expression(part, custom_name, needs_grouping, previous_part);
            // Keeps the suffix from reading as more of the name.
            if (part.type == PartType::SegmentWildcard && custom_name && starts_with_name_continuation(part.suffix))
                m_result += '\\';
            m_result += escape_pattern_string(part.suffix);
            if (needs_grouping)
                m_result += '}';
            // After the closing brace, so that the modifier covers prefix and suffix too.
            m_result += modifier_text(part.modifier);
        }

        // Braces go where the written part would otherwise read differently:
        // a prefix that is not implicit, a name that would run into what
        // follows it, or fixed text that would lend the part its last code
        // point as a prefix.
        bool part_needs_grouping(Part const& part, bool custom_name, Part const* previous_part, Part const* next_part) const
        {
            // A suffix can only be written inside braces. Without a prefix option m_prefix_text is
            // empty and compares unequal to every prefix, so any prefix then needs braces.
            if (!part.suffix.empty() || (!part.prefix.empty() && part.prefix != m_prefix_text))
                return true;
            // A modifier would already separate the name from what follows, so only an unmodified
            // part is at risk. The name "id" before the fixed text "x" must become {:id}x, since
            // :idx is a single longer name.
            if (custom_name && part.type == PartType::SegmentWildcard && part.modifier == PartModifier::None && next_part
                && next_part->prefix.empty() && next_part->suffix.empty()) {
                // An unnamed group would also attach itself: its parenthesis would read as this
                // name's own expression, its asterisk as a modifier. A named one starts with a
                // colon, which ends the name before it.
                bool const name_runs_on = next_part->type == PartType::FixedText
                    ? starts_with_name_continuation(next_part->value)
                    : !has_custom_name(*next_part);
                if (name_runs_on)
                    return true;
            }
            // With "/" as the prefix option, the fixed text "a/" and then an unprefixed "id" are
            // written a/{:id}; a/:id would move the slash into the part.
            if (part.prefix.empty() && previous_part && previous_part->type == PartType::FixedText && m_prefix_text)
                return std::string_view(previous_part->value).ends_with(*m_prefix_text);
            return false;
        }

        void append_expression(Part const& part, bool custom_name, bool needs_grouping, Part const* previous_part)
        {
            switch (part.type) {
            case PartType::Regexp:
                m_result += '(';
                m_result += part.value;
                m_result += ')';
                return;
            case PartType::SegmentWildcard:
                // A bare name already stands for the segment wildcard, so no expression follows
                // it.
                if (custom_name)
                    return;
                m_result += '(';
                m_result += m_segment_wildcard_regexp;
                m_result += ')';
                return;
            case PartType::FullWildcard:
                // A bare asterisk right after a part that could take a
                // modifier would read as that modifier.
                if (!custom_name
                    && (!previous_part || previous_part->type == PartType::FixedText || previous_part->modifier != PartModifier::None
                        || needs_grouping || !part.prefix.empty())) {
                    m_result += '*';
                    return;
                }
                // Reached for a named full wildcard, as in :rest(.*), and for an unnamed one right
                // after an unmodified group.
                m_result += '(';
                m_result += full_wildcard_regexp_value;
                m_result += ')';
                return;
            case PartType::FixedText:
                return;
            }
        }

        ak::Vector<Part> const& m_parts;
        ak::String m_segment_wildcard_regexp;
        std::optional<ak::String> m_prefix_text;
        ak::String m_result;
    };

}

// Escapes for the expression: "a.b" becomes a\.b, while a colon stays as it is.
ak::String escape_regexp_string(std::string_view text)
{
    return escape_ascii(text, ".+*?^${}()[]|/\\", "escape_regexp_string takes ASCII text");
}

// Escapes for the pattern string: "a:b" becomes a\:b, while a dot stays as it is.
ak::String escape_pattern_string(std::string_view text)
{
    return escape_ascii(text, "+*?:{}()\\", "escape_pattern_string takes ASCII text");
}

// The delimiter "/" gives [^\/]+?. Without a delimiter the class is empty, [^]+?, which in
// JavaScript's syntax matches any code point.
ak::String generate_segment_wildcard_regexp(PatternOptions const& options)
{
    ak::String result("[^");
    if (auto const delimiter = code_point_option_text(options.delimiter_code_point))
        result += escape_regexp_string(*delimiter);
    result += "]+?";
    return result;
}

RegularExpressionAndNameList generate_regular_expression_and_name_list(ak::Vector<Part> const& parts, PatternOptions const& options)
{
    return RegularExpressionBuilder(options).build(parts);
}

ak::String generate_pattern_string(ak::Vector<Part> const& parts, PatternOptions const& options)
{
    return PatternStringBuilder(parts, options).build();
}

}
