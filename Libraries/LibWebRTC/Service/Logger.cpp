/*
 * Formats log lines and holds the one logger of the process. The logging calls load an atomic
 * pointer that stays null until install_logger has built the logger in static storage, so they may
 * run before installation and do nothing then. Each line is assembled completely in a local string
 * and handed over in one write_all call. After construction the logger is only read, so threads
 * share it without a lock.
 */
#include <LibWebRTC/Service/DescriptorWrite.h>
#include <LibWebRTC/Service/Logger.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <unistd.h>

namespace webrtc {

namespace {

    LogStyle style_from_name(char const* name)
    {
        // A string_view must not be built from null, which getenv returns for an unset variable.
        if (!name)
            return LogStyle::Auto;
        std::string_view const text{name};
        if (text == "always")
            return LogStyle::Always;
        if (text == "never")
            return LogStyle::Never;
        // Unknown values, including other letter cases such as "Always", fall back to Auto.
        return LogStyle::Auto;
    }

    std::string_view level_colour(LogLevel level)
    {
        switch (level) {
        case LogLevel::Error:
            return "\x1b[31m";
        case LogLevel::Warn:
            return "\x1b[33m";
        case LogLevel::Info:
            return "\x1b[32m";
        case LogLevel::Debug:
            return "\x1b[34m";
        case LogLevel::Trace:
            return "\x1b[36m";
        }
        return {};
    }

    void append_number(ak::String& line, long value, int width)
    {
        char digits[24];
        auto const end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        // Pads on the left up to the width and never cuts: 7 with width 3 gives "007".
        for (auto length = end - digits; length < width; ++length)
            line.push_back('0');
        line.append(digits, end);
    }

    // UTC with milliseconds: "2024-05-01T10:00:00.123Z".
    void append_time_stamp(ak::String& line)
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        tm fields{};
        ::gmtime_r(&now.tv_sec, &fields);
        // tm_year counts from 1900 and tm_mon from 0, so both need an offset.
        append_number(line, fields.tm_year + 1900L, 4);
        line.push_back('-');
        append_number(line, fields.tm_mon + 1L, 2);
        line.push_back('-');
        append_number(line, fields.tm_mday, 2);
        line.push_back('T');
        append_number(line, fields.tm_hour, 2);
        line.push_back(':');
        append_number(line, fields.tm_min, 2);
        line.push_back(':');
        append_number(line, fields.tm_sec, 2);
        line.push_back('.');
        // Nanoseconds are cut to milliseconds, not rounded: 123999999 gives 123.
        append_number(line, now.tv_nsec / 1'000'000, 3);
        line.push_back('Z');
    }

    std::atomic<Logger const*> s_installed_logger{nullptr};
    // Separate from the pointer, because the slot must be claimed before construction while the
    // pointer may only be set after it.
    std::atomic<bool> s_install_claimed{false};
    // The installed logger is never destroyed: detached threads may log while
    // the process exits.
    alignas(Logger) unsigned char s_logger_storage[sizeof(Logger)];

}

// The terminal is queried once, and only for Auto; the result holds for the logger's lifetime.
Logger::Logger(LogFilter filter, LogStyle style, int fd)
    : m_filter(std::move(filter))
    , m_coloured(style == LogStyle::Always || (style == LogStyle::Auto && ::isatty(fd) == 1))
    , m_fd(fd)
{
}

Logger Logger::from_environment(std::string_view default_filter)
{
    char const* filter_text = std::getenv(log_filter_variable);
    // A variable that is set but empty counts as unset and selects the default filter.
    auto filter = LogFilter::parse(filter_text && *filter_text ? std::string_view{filter_text} : default_filter);
    return Logger{std::move(filter), style_from_name(std::getenv(log_style_variable)), STDERR_FILENO};
}

void Logger::log(LogLevel level, std::string_view target, std::string_view message) const
{
    if (!enabled(level, target))
        return;
    ak::String line;
    // The fixed parts take at most 44 characters: 24 for the time stamp, 9 for the colour codes, 6
    // for the padded label and 5 for brackets, spaces and the newline.
    line.reserve(48 + target.size() + message.size());
    line.push_back('[');
    append_time_stamp(line);
    line.push_back(' ');
    auto const label = log_level_label(level);
    if (m_coloured)
        line.append(level_colour(level));
    line.append(label);
    if (m_coloured)
        line.append("\x1b[0m");
    // Pads the label to five columns plus one space: two spaces after WARN, one after ERROR.
    // Colour codes are not counted, so targets line up either way.
    line.append(5 - label.size() + 1, ' ');
    line.append(target);
    line.append("] ");
    line.append(message);
    line.push_back('\n');
    write_all(m_fd, line);
}

bool install_logger(Logger logger)
{
    // The exchange lets exactly one caller through, even when several threads install at once, so
    // the storage is constructed into only once.
    if (s_install_claimed.exchange(true))
        return false;
    auto const* installed = new (s_logger_storage) Logger(std::move(logger));
    // Release pairs with the acquire loads below: a thread that sees the pointer also sees the
    // finished logger.
    s_installed_logger.store(installed, std::memory_order_release);
    for (auto const& directive : installed->filter().invalid_directives()) {
        ak::String line{"ignoring the invalid log filter directive '"};
        line.append(directive);
        line.append("'\n");
        // Written straight to the descriptor, so the filter being reported on cannot hide the
        // message.
        write_all(installed->fd(), line);
    }
    return true;
}

bool log_enabled(LogLevel level, std::string_view target)
{
    auto const* logger = s_installed_logger.load(std::memory_order_acquire);
    return logger && logger->enabled(level, target);
}

namespace detail {

    void write_log_line(LogLevel level, std::string_view target, std::string_view message)
    {
        if (auto const* logger = s_installed_logger.load(std::memory_order_acquire))
            logger->log(level, target, message);
    }

}

}
