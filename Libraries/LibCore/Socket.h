#pragma once

#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/Stream.h>
#include <AK/Types.h>

namespace Core {

// A connected socket read and written as a stream, with a callback for when
// it has data to read.
class Socket : public Stream {
    AK_MAKE_NONCOPYABLE(Socket);
    AK_MAKE_NONMOVABLE(Socket);

public:
    virtual ~Socket() override = default;

    virtual ErrorOr<size_t> pending_bytes() const = 0;
    // A hung-up peer counts as readable: the read then reports end of file.
    virtual ErrorOr<bool> can_read_without_blocking(int timeout_ms = 0) const = 0;
    virtual ErrorOr<void> set_blocking(bool enabled) = 0;
    virtual ErrorOr<void> set_close_on_exec(bool enabled) = 0;
    virtual void set_notifications_enabled(bool) { }

    Function<void()> on_ready_to_read;

protected:
    Socket() = default;
};

}
