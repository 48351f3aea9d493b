#pragma once

// The catalog blob, little-endian throughout:
//
// header (48 bytes): magic "TWFONTS\0", u32 version 1, u32 header size 48,
// u64 total size, u64 key, u64 entry count N, u64 entry table offset 48;
// entry table: N records of 32 bytes: u64 id, u64 name offset from the
// start of the blob, u32 name length, u32 value, u16 weight, u16 width,
// u8 slope, u8 flag, 2 reserved zero bytes;
// name area: the names, which the builder writes back to back in entry
// order and the reader only requires to lie after the entry table.

#include <ZazUri/FFI/FontCatalog.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace gfx::font_catalog {

using Bytes = std::span<std::uint8_t const>;

inline constexpr std::array<std::uint8_t, 8> magic{'T', 'W', 'F', 'O', 'N', 'T', 'S', 0};
inline constexpr std::uint32_t version = 1;
inline constexpr std::size_t header_size = 48;
inline constexpr std::size_t entry_size = 32;

namespace header_field {
    inline constexpr std::size_t version = 8;
    inline constexpr std::size_t header_size = 12;
    inline constexpr std::size_t total_size = 16;
    inline constexpr std::size_t key = 24;
    inline constexpr std::size_t entry_count = 32;
    inline constexpr std::size_t table_offset = 40;
}

namespace entry_field {
    inline constexpr std::size_t id = 0;
    inline constexpr std::size_t name_offset = 8;
    inline constexpr std::size_t name_length = 16;
    inline constexpr std::size_t value = 20;
    inline constexpr std::size_t weight = 24;
    inline constexpr std::size_t width = 26;
    inline constexpr std::size_t slope = 28;
    inline constexpr std::size_t flag = 29;
    inline constexpr std::size_t reserved = 30;
}

template<typename Integer>
Integer load(std::uint8_t const* at)
{
    Integer value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

template<typename Integer>
void store(std::uint8_t* at, Integer value)
{
    std::memcpy(at, &value, sizeof(value));
}

// An entry apart from its name.
struct EntryFields {
    std::uint64_t id;
    std::uint32_t value;
    std::uint16_t weight;
    std::uint16_t width;
    std::uint8_t slope;
    std::uint8_t flag;
};

inline EntryFields fields_of(FontCatalogEntry const& entry)
{
    return {entry.id, entry.value, entry.weight, entry.width, entry.slope, entry.flag};
}

inline FontCatalogEntry entry_of(Bytes name, EntryFields const& fields)
{
    return {name.data(), name.size(), fields.id, fields.value, fields.weight, fields.width, fields.slope, fields.flag};
}

// The record's fields other than the name's place, and the reserved bytes
// cleared.
void store_fields(std::uint8_t* record, EntryFields const&);
EntryFields load_fields(std::uint8_t const* record);

// What both the builder and the reader require of an entry.
bool is_valid_entry(Bytes name, EntryFields const&);

// FNV-1a over the name with ASCII capitals folded to small letters.
std::uint64_t name_hash(Bytes name);
bool names_equal(Bytes a, Bytes b);

}
