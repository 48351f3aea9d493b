/*
 * Runs a Python script as a child and exchanges JSON lines with it over two pipes. Commands are
 * written straight from the calling thread, while a reader thread splits the child's output into
 * lines and queues the parsed events. Waiting callers take events out of that queue under the
 * mutex, woken by the condition variable. The end of the output sets a flag that releases waiters
 * early.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// The independent peer (python3-aiortc) as a child process that signals over
// its standard input and output, one JSON object a line.
class StackPeerProcess {
public:
    explicit StackPeerProcess(std::string const& script)
    {
        int to_child[2];
        int from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipes are close-on-exec, but the copies dup2 makes on 0 and 1 are not, so the child
        // keeps just these two ends.
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        std::string const python = "/usr/bin/python3";
        std::vector<char*> arguments{const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()), nullptr};
        if (posix_spawn(&m_pid, python.c_str(), &actions, nullptr, arguments.data(), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends: while it held the write end of the output pipe,
        // read_lines() would never see the end of the stream.
        close(to_child[0]);
        close(from_child[1]);
        m_input = to_child[1];
        m_output = from_child[0];
        m_reader = std::thread{[this] { read_lines(); }};
    }

    ~StackPeerProcess()
    {
        send({{"cmd", "close"}});
        close(m_input);
        int status = 0;
        // The child gets up to 100 × 50 ms, about 5 s, to leave by itself before it is killed.
        for (int attempt = 0; attempt < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        // The reader leaves its loop once the child's output ends, so the join comes after the
        // child is gone, and m_output is closed only when nobody reads it.
        m_reader.join();
        close(m_output);
    }

    void send(nlohmann::json const& command)
    {
        auto const line = command.dump() + "\n";
        [[maybe_unused]] auto written = write(m_input, line.data(), line.size());
    }

    // The next event for which the filter holds; earlier ones that do not
    // match stay queued.
    template<typename Filter>
    std::optional<nlohmann::json> wait_for(Filter filter, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock{m_mutex};
        std::optional<nlohmann::json> found;
        m_changed.wait_for(lock, limit, [&] {
            for (auto it = m_events.begin(); it != m_events.end(); ++it) {
                if (filter(*it)) {
                    found = *it;
                    m_events.erase(it);
                    return true;
                }
            }
            // The queue is searched before this flag counts, so an event that came before the
            // child ended is still found; otherwise the wait ends at once with nothing.
            return m_ended;
        });
        return found;
    }

    std::optional<nlohmann::json> wait_for_event(std::string const& name, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return wait_for([&](nlohmann::json const& event) { return event["event"] == name; }, limit);
    }

private:
    void read_lines()
    {
        std::string buffer;
        char chunk[65536];
        while (true) {
            auto const got = read(m_output, chunk, sizeof(chunk));
            if (got <= 0)
                break;
            buffer.append(chunk, static_cast<std::size_t>(got));
            // One read may hold several lines or part of one; an unfinished line stays in the
            // buffer for the next read.
            for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
                auto line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                std::lock_guard lock{m_mutex};
                m_events.push_back(nlohmann::json::parse(line));
                m_changed.notify_all();
            }
        }
        std::lock_guard lock{m_mutex};
        m_ended = true;
        m_changed.notify_all();
    }

    pid_t m_pid{0};
    int m_input{-1};
    int m_output{-1};
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<nlohmann::json> m_events;
    bool m_ended{false};
};
