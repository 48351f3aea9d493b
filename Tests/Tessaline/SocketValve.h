#pragma once

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace TessalineTest {

// Stands between the service's socket and the browser's and passes the bytes
// both ways, until it is told to stop taking what the service writes: then
// the service meets a browser that does not read its socket. An end of
// stream on either side is passed on to the other.
class SocketValve {
public:
    // Takes the browser's end of the service's socket.
    explicit SocketValve(int service_socket)
        : m_service(service_socket)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            std::abort();
        m_inner = ends[0];
        m_browser = ends[1];
        m_to_browser = std::thread{[this] { pass(m_service, m_inner, true); }};
        m_to_service = std::thread{[this] { pass(m_inner, m_service, false); }};
    }

    ~SocketValve()
    {
        open();
        ::shutdown(m_service, SHUT_RDWR);
        ::shutdown(m_inner, SHUT_RDWR);
        m_to_browser.join();
        m_to_service.join();
        ::close(m_service);
        ::close(m_inner);
        if (m_browser >= 0)
            ::close(m_browser);
    }

    SocketValve(SocketValve const&) = delete;
    SocketValve& operator=(SocketValve const&) = delete;

    // The socket the browser uses in place of the service's, now the
    // caller's to close.
    int release_browser_socket() { return std::exchange(m_browser, -1); }

    // At most one small read already under way still passes.
    void close()
    {
        std::lock_guard lock{m_mutex};
        m_closed = true;
    }

    void open()
    {
        std::lock_guard lock{m_mutex};
        m_closed = false;
        m_opened.notify_all();
    }

private:
    void pass(int from, int to, bool through_valve)
    {
        char buffer[2048];
        for (;;) {
            if (through_valve) {
                std::unique_lock lock{m_mutex};
                m_opened.wait(lock, [&] { return !m_closed; });
            }
            auto const got = ::read(from, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            for (ssize_t sent = 0; sent < got;) {
                auto const wrote = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                if (wrote <= 0) {
                    ::shutdown(from, SHUT_RD);
                    return;
                }
                sent += wrote;
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    int m_service{-1};
    int m_inner{-1};
    int m_browser{-1};
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed{false};
    std::thread m_to_browser;
    std::thread m_to_service;
};

}
