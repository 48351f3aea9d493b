/*
 * Lets tests print wire errors and pass standard containers to code that takes the wire library's
 * span and descriptor queue types. The stream operators sit in namespace wire so that
 * argument-dependent lookup finds them when a test streams an error.
 */
#pragma once

#include "MessageHelpers.h"
#include <LibIPC/Wire/Decoder.h>
#include <LibIPC/Wire/Encoder.h>
#include <optional>
#include <ostream>

namespace wire {

inline std::ostream& operator<<(std::ostream& stream, DecodeError const& error)
{
    return stream << "DecodeError{kind " << static_cast<int>(error.kind) << ", " << error.value << "}";
}

inline std::ostream& operator<<(std::ostream& stream, EncodeError const& error)
{
    return stream << "EncodeError{kind " << static_cast<int>(error.kind) << ", " << error.length << ", errno " << error.error_code << "}";
}

}

// The span borrows the vector's storage, so the vector must outlive it and must not grow while the
// span is in use.
inline std::span<wire::Byte const> byte_span(std::vector<u8> const& bytes)
{
    return {bytes.data(), bytes.size()};
}

inline wire::FdQueue fd_queue(std::vector<int> const& fds)
{
    wire::FdQueue queue;
    for (int fd : fds)
        queue.emplace_back(fd);
    return queue;
}

// The error of a failed result, or nothing when it succeeded.
template<typename Result>
std::optional<wire::DecodeError> decode_error(Result result)
{
    if (!result.is_error())
        return {};
    return result.release_error();
}

inline std::vector<std::uint16_t> units_of(std::u16string_view text)
{
    return {text.begin(), text.end()};
}
