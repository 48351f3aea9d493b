#include <AK/Assertions.h>
#include <AK/JsonParser.h>
#include <AK/JsonValue.h>
#include <AK/StringBuilder.h>
#include <cstddef>
#include <cstdint>

// Any text must parse or fail cleanly. What parses must write out as text
// that parses again and writes out the same.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    StringView const input = size == 0 ? ""sv : StringView{data, size};
    auto parsed = JsonParser(input).parse();
    if (parsed.is_error())
        return 0;

    StringBuilder first;
    parsed.value().serialize(first);
    auto reparsed = JsonParser(first.string_view()).parse();
    VERIFY(!reparsed.is_error());
    StringBuilder second;
    reparsed.value().serialize(second);
    VERIFY(first.string_view() == second.string_view());
    return 0;
}
