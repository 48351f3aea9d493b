// Prints the uppercase of a text that only ICU's data can map.

#include <LibUnicode/ICU.h>
#include <cstdio>

int main()
{
    auto const uppercase = Unicode::to_uppercase("stra\xc3\x9f"
                                                 "e"sv);
    if (uppercase.is_error())
        return 1;
    auto const text = uppercase.value().view();
    std::printf("%.*s\n", static_cast<int>(text.length()), text.characters_without_null_termination());
    return 0;
}
