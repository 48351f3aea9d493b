/*
 * Wraps the library's flat unicode_ functions, turning views, optionals and spans into pointers
 * with lengths and the answers back into optionals and vectors. An absent property value travels
 * as a null pointer, a given but empty one as a non-null pointer with length 0. Strings of a
 * property are fetched in two calls, size first, while the ASCII form of a domain comes back
 * through a callback.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <LibUnicode/FFI/IDNA.h>
#include <LibUnicode/SecondHalf/unicode.h>
#include <algorithm>
#include <limits>

namespace unicode {

namespace {

    // The first half refuses a null name pointer, which an empty view may
    // carry.
    char const* name_pointer(std::string_view name) { return name.data() ? name.data() : ""; }

    // No value travels as a null pointer; a given one never does.
    char const* value_pointer(std::optional<std::string_view> value)
    {
        if (!value.has_value())
            return nullptr;
        return name_pointer(*value);
    }

    std::size_t value_length(std::optional<std::string_view> value) { return value.has_value() ? value->size() : 0; }

}

bool property_matches(std::uint32_t code_point, std::string_view name, std::optional<std::string_view> value)
{
    return unicode_property_matches(code_point, name_pointer(name), name.size(), value_pointer(value), value_length(value));
}

std::optional<ResolvedProperty> resolve_property(std::string_view name, std::optional<std::string_view> value)
{
    std::uint8_t kind = 0;
    std::uint32_t id = 0;
    if (!unicode_resolve_property(name_pointer(name), name.size(), value_pointer(value), value_length(value), &kind, &id))
        return {};
    // The kind arrives as a bare byte; anything above 3 is turned away before the cast, so a
    // result always holds a named PropertyKind.
    if (kind > static_cast<std::uint8_t>(PropertyKind::BinaryProperty))
        return {};
    return ResolvedProperty{id, static_cast<PropertyKind>(kind)};
}

bool is_string_property(std::string_view name)
{
    return unicode_is_string_property(name_pointer(name), name.size());
}

bool property_is_valid(std::string_view name, std::optional<std::string_view> value)
{
    return unicode_property_is_valid(name_pointer(name), name.size(), value_pointer(value), value_length(value));
}

ak::Vector<std::uint32_t> property_strings(std::string_view name)
{
    // With no buffer this call only tells how many words are needed; the second call fills a
    // vector of that size.
    auto const needed = unicode_get_property_strings(name_pointer(name), name.size(), nullptr, 0);
    if (needed == 0)
        return {};
    ak::Vector<std::uint32_t> words(needed);
    auto const written = unicode_get_property_strings(name_pointer(name), name.size(), words.data(), needed);
    // A count above the buffer's size cannot describe what was stored, and resizing to it would
    // pad the list with zeros.
    if (written == 0 || written > needed)
        return {};
    words.resize(written);
    return words;
}

std::uint32_t case_closure(std::uint32_t code_point, std::span<std::uint32_t> output)
{
    // Capped, not just cast: a span of 2^32 entries would otherwise be passed as capacity 0.
    auto const capacity = static_cast<std::uint32_t>(std::min<std::size_t>(output.size(), std::numeric_limits<std::uint32_t>::max()));
    return unicode_get_case_closure(code_point, output.data(), capacity);
}

std::uint32_t first_of_full_uppercase(std::uint32_t code_point) { return unicode_first_of_full_uppercase(code_point); }

std::uint32_t first_of_full_lowercase(std::uint32_t code_point) { return unicode_first_of_full_lowercase(code_point); }

bool property_matches_case_insensitive(std::uint32_t code_point, std::string_view name, std::optional<std::string_view> value)
{
    return unicode_property_matches_case_insensitive(code_point, name_pointer(name), name.size(), value_pointer(value), value_length(value));
}

bool property_all_case_equivalents_match(std::uint32_t code_point, std::string_view name, std::optional<std::string_view> value)
{
    return unicode_property_all_case_equivalents_match(code_point, name_pointer(name), name.size(), value_pointer(value), value_length(value));
}

std::optional<ak::Vector<std::uint8_t>> domain_to_ascii(std::span<std::uint16_t const> code_units, DomainToAsciiOptions const& options)
{
    // Options are told apart only by position, each a byte of 0 or 1, so this order is part of the
    // contract with the callee.
    std::uint8_t const option_bytes[UNICODE_DOMAIN_TO_ASCII_OPTION_COUNT]{
        options.check_hyphens,
        options.check_bidi,
        options.check_joiners,
        options.use_std3_ascii_rules,
        options.transitional_processing,
        options.verify_dns_length,
        options.ignore_invalid_punycode,
    };
    // The first half takes no null pointer, which an empty span may carry.
    static constexpr std::uint16_t no_units = 0;
    // Stays empty unless the callback runs, which is how failure is reported. The callback gets
    // this local's address and so has to run before the call returns.
    std::optional<ak::Vector<std::uint8_t>> result;
    unicode_domain_to_ascii(code_units.empty() ? &no_units : code_units.data(), code_units.size(), option_bytes, &result, domain_to_ascii_result);
    return result;
}

void domain_to_ascii_result(void* context, std::uint8_t const* ascii, std::size_t length)
{
    ak::guard_entry_point([&] {
        auto const bytes = ak::slice_from_raw_parts(ascii, length);
        // Even a length of 0 fills the slot, so an empty result remains distinct from no result.
        static_cast<std::optional<ak::Vector<std::uint8_t>>*>(context)->emplace(bytes.begin(), bytes.end());
    });
}

}
