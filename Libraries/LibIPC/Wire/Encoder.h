#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Element.h>
#include <LibIPC/Wire/Errors.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <LibIPC/Wire/Result.h>
#include <cstdint>
#include <span>
#include <string_view>

namespace wire {

using EncodeResult = Result<void, EncodeError>;

// Appends the fields of one message to its bytes and descriptors, in the
// layout that the first half's IPC::Encoder writes. Booleans, optionals and
// enumerations are written by the caller straight into the bytes.
class Encoder {
public:
    ak::Vector<Byte>& bytes() { return m_bytes; }
    ak::Vector<OwnedFd>& fds() { return m_fds; }

    void write_bytes(std::span<Byte const> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }

    template<Element T>
    void write_slice(std::span<T const> elements)
    {
        auto const* first = reinterpret_cast<Byte const*>(elements.data());
        write_bytes({first, elements.size_bytes()});
    }

    EncodeResult encode_bytes(std::span<Byte const>);
    EncodeResult encode_byte_buffer(ak::Vector<Byte> bytes) { return encode_bytes(bytes); }
    EncodeResult encode_string(std::string_view);
    // One flag byte first: 1 when every unit fits a byte, and then each unit
    // travels as one byte.
    EncodeResult encode_utf16_string(std::span<std::uint16_t const>);

    template<Element T>
    EncodeResult encode_array(ak::Vector<T> elements)
    {
        WIRE_TRY(write_size(elements.size()));
        write_slice<T>(elements);
        return {};
    }

    void encode_fd(OwnedFd fd) { m_fds.push_back(std::move(fd)); }
    // The message gets a duplicate; the caller keeps its descriptor.
    EncodeResult encode_borrowed_fd(int fd);

private:
    EncodeResult write_size(std::uint64_t size);

    ak::Vector<Byte> m_bytes;
    ak::Vector<OwnedFd> m_fds;
};

}
