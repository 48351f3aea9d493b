#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Optional.h>
#include <AK/RefPtr.h>
#include <AK/Span.h>
#include <AK/Vector.h>
#include <LibCore/Notifier.h>
#include <LibCore/Socket.h>

namespace Core {

// A connected Unix-domain stream socket that can pass file descriptors along
// with its bytes. Its read notifier lives on the event loop of the thread
// that set it up.
class LocalSocket final : public Socket {
public:
    // Descriptors that one message can carry.
    static constexpr size_t max_descriptors_per_message = 128;

    enum class PreventSIGPIPE : u8 {
        No,
        Yes,
    };

    // Neither the blocking mode nor close-on-exec of the descriptor change.
    static ErrorOr<NonnullOwnPtr<LocalSocket>> adopt_fd(int fd, PreventSIGPIPE = PreventSIGPIPE::Yes);
    virtual ~LocalSocket() override;

    // Sends the bytes with the descriptors in one control message; returns
    // how many bytes the kernel took.
    ErrorOr<size_t> send_message(ReadonlyBytes, int flags, Span<int const> fds = {});
    // Receives into the buffer; descriptors that came along replace the
    // list's contents, in the sender's order and close-on-exec. At end of
    // file the list is left as it was.
    ErrorOr<Bytes> receive_message(Bytes, int flags, Vector<int>& fds);

    virtual ErrorOr<Bytes> read_some(Bytes) override;
    virtual ErrorOr<size_t> write_some(ReadonlyBytes) override;
    virtual bool is_eof() const override { return !is_open() || m_eof; }
    virtual bool is_open() const override { return m_fd != -1; }
    virtual void close() override;

    virtual ErrorOr<size_t> pending_bytes() const override;
    virtual ErrorOr<bool> can_read_without_blocking(int timeout_ms = 0) const override;
    virtual ErrorOr<void> set_blocking(bool enabled) override;
    virtual ErrorOr<void> set_close_on_exec(bool enabled) override;
    virtual void set_notifications_enabled(bool) override;

    Optional<int> fd() const;
    void setup_notifier();

private:
    LocalSocket(int fd, PreventSIGPIPE prevent_sigpipe)
        : m_prevent_sigpipe(prevent_sigpipe == PreventSIGPIPE::Yes)
        , m_fd(fd)
    {
    }

    int flags_with_nosignal(int flags) const;
    void did_reach_eof();
    void disable_read_notifier();

    bool m_prevent_sigpipe{true};
    int m_fd{-1};
    bool m_eof{false};
    RefPtr<Notifier> m_notifier;
};

}
