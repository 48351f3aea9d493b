#pragma once

// A text that walks a whole cascade: Latin, Greek, Arabic, Hebrew,
// Devanagari, symbols and emoji with and without variation selectors, Thai
// and Georgian, then every code point of those scripts' main blocks and of
// two blocks where text and emoji fonts meet.

#include <string>
#include <utility>
#include <vector>

namespace FontFiles {

inline std::vector<char32_t> mixed_script_text()
{
    std::u32string const sentences = U"Quick brown fox, 0123456789! "
                                     U"Ταχεία καφέ αλεπού. "
                                     U"الثعلب البني السريع ١٢٣. "
                                     U"השועל החום המהיר. "
                                     U"तेज़ भूरी लोमड़ी। "
                                     U"😀 ☺\uFE0F ☺\uFE0E ❤ ❤\uFE0F #\uFE0F\u20E3 👍🏽 © ™ "
                                     U"สุนัขจิ้งจอก ქართული";
    std::vector<char32_t> text(sentences.begin(), sentences.end());
    for (auto [first, last] : {std::pair<char32_t, char32_t>{0x20, 0x7E}, {0xA0, 0x17F}, {0x370, 0x3FF}, {0x590, 0x5FF}, {0x600, 0x6FF}, {0x900, 0x97F},
             {0x2600, 0x27BF}, {0x1F300, 0x1F64F}}) {
        for (char32_t code_point = first; code_point <= last; ++code_point)
            text.push_back(code_point);
    }
    return text;
}

}
