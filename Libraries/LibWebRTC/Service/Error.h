#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Result.h>
#include <span>
#include <string_view>

namespace webrtc {

// A failure of the peer-connection service: a message, and the failures that
// caused it, outermost first. Errors are reported to the caller; nothing here
// logs or ends the process.
class Error {
public:
    explicit Error(std::string_view message)
    {
        m_chain.emplace_back(message);
    }

    // This error becomes the cause of a new one with the given message.
    [[nodiscard]] Error with_context(std::string_view message) &&;

    std::string_view message() const { return m_chain.front(); }
    std::span<ak::String const> causes() const { return std::span(m_chain).subspan(1); }
    // The message followed by ": " and each cause in turn.
    ak::String text() const;

    bool operator==(Error const&) const = default;

private:
    ak::Vector<ak::String> m_chain;
};

template<typename T>
using Result = wire::Result<T, Error>;

}
