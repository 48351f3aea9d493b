#pragma once

#include <LibIPC/Wire/OwnedFd.h>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Carries the bytes of a stream socket to a new socket pair and back, so that
// the side holding the pair can stop reading what comes in: a browser whose
// transport drains its socket on a thread of its own cannot. No descriptors
// pass; the service's messages carry none.
class PausableRelay {
public:
    explicit PausableRelay(wire::OwnedFd outside)
        : m_outside(std::move(outside))
        , m_pair(socket_pair())
        , m_inside(m_pair[0])
        , m_handed_out(m_pair[1])
    {
        m_inward = std::thread{[this] { copy(m_outside.get(), m_inside.get(), true); }};
        m_outward = std::thread{[this] { copy(m_inside.get(), m_outside.get(), false); }};
    }

    ~PausableRelay()
    {
        {
            std::scoped_lock lock{m_mutex};
            m_stopped = true;
        }
        m_resumed.notify_all();
        (void)::shutdown(m_outside.get(), SHUT_RDWR);
        (void)::shutdown(m_inside.get(), SHUT_RDWR);
        m_inward.join();
        m_outward.join();
    }

    PausableRelay(PausableRelay const&) = delete;
    PausableRelay& operator=(PausableRelay const&) = delete;

    // The end for the reading side; taken once.
    wire::OwnedFd take_inside_end() { return std::move(*m_handed_out); }

    // What comes in waits in the outside socket, whose sender then blocks,
    // until resume(). A read already under way still delivers its bytes.
    void pause()
    {
        std::scoped_lock lock{m_mutex};
        m_paused = true;
    }

    void resume()
    {
        {
            std::scoped_lock lock{m_mutex};
            m_paused = false;
        }
        m_resumed.notify_all();
    }

private:
    struct Pair {
        int ends[2];
        int operator[](int index) const { return ends[index]; }
    };

    static Pair socket_pair()
    {
        Pair pair;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.ends) != 0)
            std::abort();
        return pair;
    }

    void copy(int from, int to, bool pausable)
    {
        char buffer[65536];
        for (;;) {
            if (pausable) {
                std::unique_lock lock{m_mutex};
                m_resumed.wait(lock, [this] { return !m_paused || m_stopped; });
                if (m_stopped)
                    break;
            }
            auto const got = ::read(from, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            if (!write_all(to, buffer, static_cast<std::size_t>(got)))
                break;
        }
        // The other side sees the end of the stream, as it would from the
        // socket itself.
        (void)::shutdown(to, SHUT_WR);
    }

    static bool write_all(int to, char const* bytes, std::size_t size)
    {
        while (size > 0) {
            auto const written = ::send(to, bytes, size, MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    wire::OwnedFd m_outside;
    Pair m_pair;
    wire::OwnedFd m_inside;
    std::optional<wire::OwnedFd> m_handed_out;
    std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_paused{false};
    bool m_stopped{false};
    std::thread m_inward;
    std::thread m_outward;
};
