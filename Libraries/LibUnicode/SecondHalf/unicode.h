#pragma once

// The second half's side of the Unicode library's flat entries: properties,
// case closure and domain to ASCII for the regular-expression engine and the
// URL library.

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace unicode {

enum class PropertyKind : std::uint8_t {
    Script = 0,
    ScriptExtensions = 1,
    GeneralCategory = 2,
    BinaryProperty = 3,
};

struct ResolvedProperty {
    std::uint32_t id;
    PropertyKind kind;

    bool operator==(ResolvedProperty const&) const = default;
};

bool property_matches(std::uint32_t code_point, std::string_view name, std::optional<std::string_view> value = {});
std::optional<ResolvedProperty> resolve_property(std::string_view name, std::optional<std::string_view> value = {});
bool is_string_property(std::string_view name);
bool property_is_valid(std::string_view name, std::optional<std::string_view> value = {});
// The strings of a property of strings: their count, then each string's
// length and code points; empty for any other name.
ak::Vector<std::uint32_t> property_strings(std::string_view name);

// Writes at most output's size of the code point's case equivalents.
std::uint32_t case_closure(std::uint32_t code_point, std::span<std::uint32_t> output);
// The first code points of the full uppercase and lowercase mappings.
std::uint32_t first_of_full_uppercase(std::uint32_t code_point);
std::uint32_t first_of_full_lowercase(std::uint32_t code_point);
bool property_matches_case_insensitive(std::uint32_t code_point, std::string_view name, std::optional<std::string_view> value = {});
bool property_all_case_equivalents_match(std::uint32_t code_point, std::string_view name, std::optional<std::string_view> value = {});

struct DomainToAsciiOptions {
    bool check_hyphens{false};
    bool check_bidi{false};
    bool check_joiners{false};
    bool use_std3_ascii_rules{false};
    bool transitional_processing{false};
    bool verify_dns_length{false};
    bool ignore_invalid_punycode{false};
};

std::optional<ak::Vector<std::uint8_t>> domain_to_ascii(std::span<std::uint16_t const> code_units, DomainToAsciiOptions const&);
// The result callback of domain_to_ascii: context is its result slot.
void domain_to_ascii_result(void* context, std::uint8_t const* ascii, std::size_t length);

}
