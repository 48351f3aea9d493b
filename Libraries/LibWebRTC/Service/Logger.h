#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/LogFilter.h>
#include <charconv>
#include <concepts>
#include <string_view>

namespace webrtc {

// The peer-connection service's modules log under this target.
inline constexpr std::string_view service_log_target = "tarnwick_webrtc::service";
// Errors from everything, warnings from the service's own targets.
inline constexpr std::string_view default_service_log_filter = "error,tarnwick_webrtc=warn,tessaline_service=warn";

// The filter text (LogFilter) and whether lines are coloured: "auto" (the
// default: when the output is a terminal), "always" or "never".
inline constexpr char const* log_filter_variable = "TARNWICK_WEBRTC_LOG";
inline constexpr char const* log_style_variable = "TARNWICK_WEBRTC_LOG_STYLE";

enum class LogStyle : std::uint8_t {
    Auto,
    Always,
    Never,
};

// Writes each line that its filter lets through as
// "[2024-05-01T10:00:00.123Z WARN  target] message" with one write, so that
// lines of several threads never interleave.
class Logger {
public:
    Logger(LogFilter, LogStyle, int fd);
    // The filter and style from the environment, else the default filter;
    // output to standard error.
    static Logger from_environment(std::string_view default_filter);

    bool enabled(LogLevel level, std::string_view target) const { return m_filter.enabled(level, target); }
    void log(LogLevel, std::string_view target, std::string_view message) const;

    LogFilter const& filter() const { return m_filter; }
    int fd() const { return m_fd; }

private:
    LogFilter m_filter;
    bool m_coloured;
    int m_fd;
};

// Makes the logger the process's logger and reports its invalid filter
// directives through it. Only the first call installs; later calls return
// false. Until a logger is installed, nothing is logged.
bool install_logger(Logger);

bool log_enabled(LogLevel, std::string_view target);

namespace detail {

    void write_log_line(LogLevel, std::string_view target, std::string_view message);

    inline void append_log_part(ak::String& message, std::string_view part) { message.append(part); }

    template<std::integral T>
    void append_log_part(ak::String& message, T value)
    {
        char digits[24];
        auto const end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        message.append(digits, end);
    }

}

// Logs the parts, texts and integers, joined into one message; the message is
// only built when the installed logger shows the line.
template<typename... Parts>
void log(LogLevel level, std::string_view target, Parts const&... parts)
{
    if (!log_enabled(level, target))
        return;
    ak::String message;
    (detail::append_log_part(message, parts), ...);
    detail::write_log_line(level, target, message);
}

}
