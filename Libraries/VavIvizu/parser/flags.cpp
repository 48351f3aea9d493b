/*
 * Turns a string of flag letters into a Flags value. Each letter selects one field to set; an
 * unknown letter, a repeated one or a forbidden pair gives an InvalidFlags error that carries the
 * whole text.
 */
#include <VavIvizu/parser/parser.h>

namespace regex::parser {

ParseResult<Flags> parse_flags(std::string_view text)
{
    Flags flags;
    auto const invalid = [&] { return ParseError{.kind = ParseErrorKind::InvalidFlags, .text = ak::String(text)}; };
    for (auto const letter : text) {
        bool* flag = nullptr;
        switch (letter) {
        case 'd':
            flag = &flags.has_indices;
            break;
        case 'g':
            flag = &flags.global;
            break;
        case 'i':
            flag = &flags.ignore_case;
            break;
        case 'm':
            flag = &flags.multiline;
            break;
        case 's':
            flag = &flags.dot_all;
            break;
        case 'u':
            flag = &flags.unicode;
            break;
        case 'v':
            flag = &flags.unicode_sets;
            break;
        case 'y':
            flag = &flags.sticky;
            break;
        default:
            return invalid();
        }
        // A field that is already set means the letter came twice, as in gg.
        if (*flag)
            return invalid();
        *flag = true;
    }
    // Checked after the loop so that uv and vu are refused alike.
    if (flags.unicode && flags.unicode_sets)
        return invalid();
    return flags;
}

}
