/*
 * Builds one message by appending, so the order of calls is the order of the fields on the wire,
 * while descriptors gather in a list of their own. A failed call returns its error at once and
 * leaves what was appended earlier in place.
 */
#include <LibIPC/Wire/Encoder.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace wire {

EncodeResult Encoder::write_size(std::uint64_t size)
{
    // 4294967295 still passes; 4294967296 would wrap to 0 in the cast below and announce an empty
    // field.
    if (size > max_size)
        return EncodeError::size_too_large(size);
    auto const size_field = static_cast<std::uint32_t>(size);
    write_slice<std::uint32_t>({&size_field, 1});
    return {};
}

EncodeResult Encoder::encode_bytes(std::span<Byte const> bytes)
{
    WIRE_TRY(write_size(bytes.size()));
    write_bytes(bytes);
    return {};
}

EncodeResult Encoder::encode_string(std::string_view text)
{
    return encode_bytes({reinterpret_cast<Byte const*>(text.data()), text.size()});
}

EncodeResult Encoder::encode_utf16_string(std::span<std::uint16_t const> units)
{
    // One unit of 256 or more makes all of them travel as two bytes; an empty text takes the
    // one-byte form.
    bool const fits_bytes = std::all_of(units.begin(), units.end(), [](std::uint16_t unit) { return unit < 256; });
    m_bytes.push_back(fits_bytes ? 1 : 0);
    // Counts units, not bytes, in both forms.
    WIRE_TRY(write_size(units.size()));
    if (!fits_bytes) {
        write_slice(units);
        return {};
    }
    for (auto unit : units)
        m_bytes.push_back(static_cast<Byte>(unit));
    return {};
}

EncodeResult Encoder::encode_borrowed_fd(int fd)
{
    // Never one of the standard streams' numbers, even when those are closed.
    int const duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (duplicate < 0)
        return EncodeError::attachment(errno);
    m_fds.push_back(OwnedFd{duplicate});
    return {};
}

}
