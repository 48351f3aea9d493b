#pragma once

// Splits a constructor string, one text spelling a whole URL-like pattern,
// into the pattern texts of its components, without reading the patterns.

#include <LibURL/SecondHalf/pattern/init.h>
#include <LibURL/SecondHalf/pattern/result.h>
#include <string_view>

namespace url::pattern {

// Only the protocol's text is compiled, to learn whether it is special; its
// compile error is the one failure. The result never has a base URL.
Result<URLPatternInit> parse_constructor_string(std::string_view input);

}
