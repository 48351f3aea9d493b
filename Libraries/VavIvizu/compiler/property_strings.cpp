/*
 * Indexes a length-prefixed word list as offset and length pairs, without copying the code points.
 */
#include <VavIvizu/compiler/property_strings.h>

namespace regex::compiler {

ak::Vector<PropertyString> split_property_strings(ak::Vector<std::uint32_t> const& words)
{
    ak::Vector<PropertyString> strings;
    if (words.empty())
        return strings;
    std::size_t offset = 1;
    for (std::uint32_t i = 0; i < words[0] && offset < words.size(); ++i) {
        auto const length = words[offset];
        // Subtracting avoids the overflow an addition could have. In {2, 1, 97, 5, 98} the second
        // length, 5, exceeds the one word left, so only the first string is returned.
        if (length > words.size() - offset - 1)
            break;
        strings.push_back({offset + 1, length});
        offset += 1 + std::size_t{length};
    }
    return strings;
}

}
