#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace TestSupport {

struct ExitOutcome {
    int exit_status{-1}; // -1 when the service did not exit normally
    int signal{0};
};

// A variable of the service's environment: set to the value, or removed when
// there is none.
struct EnvironmentSetting {
    std::string name;
    std::optional<std::string> value;
};

// A service program, started the way the browser starts it: the service's
// end of a socket pair is inherited and named "ipc" in SOCKET_TAKEOVER (the
// settings may replace or remove the variable). Its standard output and
// standard error go to files the test can read.
class ServiceProcess {
public:
    // The service's end of the socket gets the given descriptor number there,
    // or any number above the standard streams for -1.
    ServiceProcess(std::string executable, std::vector<std::string> const& options, std::vector<EnvironmentSetting> const& environment = {}, int service_descriptor = -1)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            std::abort();
        // The service's end must survive exec; the test's end must not.
        int const service_end = ::fcntl(ends[1], F_DUPFD, 3);
        int const descriptor = service_descriptor >= 0 ? service_descriptor : service_end;
        m_standard_output = ::memfd_create("service-stdout", MFD_CLOEXEC);
        m_standard_error = ::memfd_create("service-stderr", MFD_CLOEXEC);

        // Everything is prepared before the fork: the test process has
        // threads, so the child may only make system calls.
        std::vector<std::string> words{std::move(executable)};
        words.insert(words.end(), options.begin(), options.end());
        std::map<std::string, std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            std::string_view const entry{*variable};
            auto const equals = entry.find('=');
            variables[std::string{entry.substr(0, equals)}] = entry.substr(equals + 1);
        }
        variables["SOCKET_TAKEOVER"] = "ipc:" + std::to_string(descriptor);
        for (auto const& setting : environment) {
            if (setting.value.has_value())
                variables[setting.name] = *setting.value;
            else
                variables.erase(setting.name);
        }
        std::vector<std::string> entries;
        for (auto const& [name, value] : variables)
            entries.push_back(name + "=" + value);
        auto arguments = pointers_to(words);
        auto environment_pointers = pointers_to(entries);

        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(m_standard_output, STDOUT_FILENO);
            ::dup2(m_standard_error, STDERR_FILENO);
            if (descriptor != service_end)
                ::dup2(service_end, descriptor);
            ::execve(arguments[0], arguments.data(), environment_pointers.data());
            _exit(127);
        }
        ::close(service_end);
        ::close(ends[1]);
        m_control = ends[0];
    }

    ~ServiceProcess()
    {
        if (m_pid > 0 && !m_outcome.has_value()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_control >= 0)
            ::close(m_control);
        ::close(m_standard_output);
        ::close(m_standard_error);
    }

    ServiceProcess(ServiceProcess const&) = delete;
    ServiceProcess& operator=(ServiceProcess const&) = delete;

    pid_t pid() const { return m_pid; }

    // The browser's end of the socket, for writing frames directly.
    int control_socket() const { return m_control; }
    // The browser's end of the socket, now the caller's to close.
    int release_control_socket() { return std::exchange(m_control, -1); }
    void close_control_socket() { ::close(release_control_socket()); }

    // Empty when the service is still running after the timeout.
    std::optional<ExitOutcome> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        if (m_outcome.has_value())
            return m_outcome;
        auto const give_up = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                ExitOutcome outcome;
                if (WIFEXITED(status))
                    outcome.exit_status = WEXITSTATUS(status);
                else if (WIFSIGNALED(status))
                    outcome.signal = WTERMSIG(status);
                m_outcome = outcome;
                return m_outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }

    bool is_running() { return !wait_for_exit(std::chrono::milliseconds(0)).has_value(); }

    std::string standard_output() const { return content_of(m_standard_output); }
    std::string standard_error() const { return content_of(m_standard_error); }

private:
    static std::vector<char*> pointers_to(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (auto& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    static std::string content_of(int fd)
    {
        std::string text;
        char buffer[4096];
        off_t offset = 0;
        while (true) {
            auto const count = ::pread(fd, buffer, sizeof(buffer), offset);
            if (count <= 0)
                break;
            text.append(buffer, static_cast<size_t>(count));
            offset += count;
        }
        return text;
    }

    pid_t m_pid{-1};
    int m_control{-1};
    int m_standard_output{-1};
    int m_standard_error{-1};
    std::optional<ExitOutcome> m_outcome;
};

}
