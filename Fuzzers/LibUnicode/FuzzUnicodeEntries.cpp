#include <AK/Assertions.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <LibUnicode/FFI/IDNA.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// The Unicode library's flat entries on arbitrary code points, property
// texts, ids and domain to ASCII options: none may crash, and their answers
// must agree with one another.
//
// Input: one selector byte, four bytes of code point (little-endian), then
// either a property text ("name" or "name=value") or seven option bytes and
// UTF-16 code units.

namespace {

struct Reader {
    uint8_t const* data;
    size_t size;

    uint32_t take_u32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
            value |= static_cast<uint32_t>(*data) << (8 * i);
        return value;
    }
};

void check_properties(uint32_t code_point, char const* text, size_t length)
{
    auto const* equals = static_cast<char const*>(std::memchr(text, '=', length));
    size_t const name_length = equals ? static_cast<size_t>(equals - text) : length;
    char const* value = equals ? equals + 1 : nullptr;
    size_t const value_length = equals ? length - name_length - 1 : 0;

    bool const matches = unicode_property_matches(code_point, text, name_length, value, value_length);
    uint8_t kind = 0xFF;
    uint32_t id = 0;
    if (unicode_resolve_property(text, name_length, value, value_length, &kind, &id))
        VERIFY(unicode_code_point_has_property(code_point, kind, id) == matches);
    (void)unicode_code_point_has_property(code_point, static_cast<uint8_t>(code_point % 4), code_point ^ static_cast<uint32_t>(length));
    (void)unicode_property_is_valid(text, name_length, value, value_length);

    bool const any = unicode_property_matches_case_insensitive(code_point, text, name_length, value, value_length);
    bool const all = unicode_property_all_case_equivalents_match(code_point, text, name_length, value, value_length);
    VERIFY(!all || any);

    // Listing the strings of a property costs milliseconds: only now and then.
    if (unicode_is_string_property(text, name_length) && (code_point & 0x3F) == 0) {
        auto const needed = unicode_get_property_strings(text, name_length, nullptr, 0);
        VERIFY(needed >= 1);
        uint32_t sentinel = 0xDEADBEEF;
        VERIFY(unicode_get_property_strings(text, name_length, &sentinel, 1) == needed);
        VERIFY(needed == 1 || sentinel == 0xDEADBEEF);
    }
}

void check_case(uint32_t code_point, uint32_t range_end, bool unicode_mode)
{
    uint32_t closure[64];
    auto const count = unicode_get_case_closure(code_point, closure, 64);
    VERIFY(count >= 1 && count <= 64);
    bool contains_itself = false;
    for (uint32_t i = 0; i < count; ++i)
        contains_itself |= closure[i] == code_point;
    VERIFY(contains_itself);

    auto const in_code_space = code_point % 0x110000;
    auto const canonical = unicode_canonicalize(in_code_space, unicode_mode);
    VERIFY(canonical <= 0x10FFFF);
    // The simple case fold belongs to the closure and folds to itself.
    if (unicode_mode)
        VERIFY(unicode_range_matches_case_insensitive(in_code_space, canonical, canonical, true));
    (void)unicode_range_matches_case_insensitive(code_point, code_point & 0xFFFF, range_end, unicode_mode);

    // Any 32-bit value has first code points of its case mappings; values
    // with no mapping map to themselves.
    for (auto const mapped : {unicode_first_of_full_uppercase(code_point), unicode_first_of_full_lowercase(code_point)})
        VERIFY(mapped <= 0x10FFFF || mapped == code_point);
}

void check_domain_to_ascii(uint8_t const* bytes, size_t size)
{
    uint8_t options[UNICODE_DOMAIN_TO_ASCII_OPTION_COUNT]{};
    size_t const option_count = size < sizeof(options) ? size : sizeof(options);
    std::memcpy(options, bytes, option_count);
    bytes += option_count;
    size -= option_count;

    uint16_t units[2048];
    size_t const unit_count = size / 2 < 2048 ? size / 2 : 2048;
    std::memcpy(units, bytes, unit_count * 2);
    int calls = 0;
    unicode_domain_to_ascii(units, unit_count, options, &calls, [](void* context, uint8_t const* ascii, size_t length) {
        ++*static_cast<int*>(context);
        VERIFY(ascii != nullptr);
        for (size_t i = 0; i < length; ++i)
            VERIFY(ascii[i] <= 0x7F);
    });
    VERIFY(calls <= 1);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t const selector = data[0];
    Reader reader{data + 1, size - 1};
    uint32_t const code_point = reader.take_u32();

    if (selector & 1) {
        check_domain_to_ascii(reader.data, reader.size);
        return 0;
    }
    char const* text = reinterpret_cast<char const*>(reader.data);
    check_properties(code_point, reader.size == 0 ? "" : text, reader.size);
    check_case(code_point, code_point + selector, (selector & 2) != 0);
    return 0;
}
