#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Result.h>
#include <string_view>

namespace webrtc::stack {

// A refused stack operation or a failed transport, with the reason that the
// caller passes on (to a page, as an error message).
class StackError {
public:
    explicit StackError(std::string_view message)
        : m_message(message)
    {
    }

    std::string_view message() const { return m_message; }

    bool operator==(StackError const&) const = default;

private:
    ak::String m_message;
};

template<typename T>
using Result = wire::Result<T, StackError>;

}
