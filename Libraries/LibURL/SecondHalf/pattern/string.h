#pragma once

// The two texts a compiled component keeps of its part list: the regular
// expression it matches with, and the normalised pattern string shown back
// to the pattern's users.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/pattern/pattern_parser.h>
#include <string_view>

namespace url::pattern {

// Both escapers take ASCII only: what they escape always comes out of an
// encoding callback, whose results are ASCII.
ak::String escape_regexp_string(std::string_view);
ak::String escape_pattern_string(std::string_view);

// What a segment wildcard matches: one or more code points other than the
// delimiter, as few as possible.
ak::String generate_segment_wildcard_regexp(PatternOptions const&);

struct RegularExpressionAndNameList {
    ak::String regular_expression;
    // One name per part that is not fixed text, in part order.
    ak::Vector<ak::String> name_list;
};

RegularExpressionAndNameList generate_regular_expression_and_name_list(ak::Vector<Part> const&, PatternOptions const&);

// Parsing the pattern string again gives the same expression and names.
ak::String generate_pattern_string(ak::Vector<Part> const&, PatternOptions const&);

}
