/*
 * Decides which entries are acceptable and how their names match. Hashing and comparison fold
 * bytes through one function, so names that compare equal also hash equal. Different names can
 * share a hash, so a match still needs names_equal.
 */
#include <LibIPC/FFI/Utf8.h>
#include <ZazUri/font_catalog/format.h>
#include <algorithm>
#include <bit>

static_assert(std::endian::native == std::endian::little, "the blob's integers are stored as the machine holds them");

namespace gfx::font_catalog {

namespace {

    // Only ASCII letters fold: 'K' (75) becomes 'k' (107), while the bytes of multi-byte UTF-8
    // characters pass unchanged.
    std::uint8_t folded(std::uint8_t byte)
    {
        return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte;
    }

}

bool is_valid_entry(Bytes name, std::uint64_t id, std::uint16_t weight, std::uint16_t width, std::uint8_t slope, std::uint8_t flag)
{
    if (name.empty() || id == 0)
        return false;
    if (weight < 1 || weight > 1000 || width < 1 || width > 9 || slope > 2 || flag > 1)
        return false;
    return ipc_is_valid_utf8(name.data(), name.size());
}

std::uint64_t name_hash(Bytes name)
{
    std::uint64_t hash = 0xCBF29CE484222325;
    for (std::uint8_t byte : name)
        hash = (hash ^ folded(byte)) * 0x100000001B3;
    return hash;
}

bool names_equal(Bytes a, Bytes b)
{
    // The sizes go first because std::equal reads as many bytes from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](std::uint8_t x, std::uint8_t y) { return folded(x) == folded(y); });
}

}
