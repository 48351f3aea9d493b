#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace webrtc {

// From most to least severe.
enum class LogLevel : std::uint8_t {
    Error = 1,
    Warn,
    Info,
    Debug,
    Trace,
};

// "error", "warn", "info", "debug" or "trace" in any letter case.
std::optional<LogLevel> log_level_from_name(std::string_view);
// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view log_level_label(LogLevel);

// Which targets log at which levels. The text is a list of directives joined
// by ",": "level" for every target, "target=level", or a bare "target" for
// all of its levels, where level may also be "off". A target directive
// matches every target that begins with it; the longest match decides, and of
// equal ones the last. Without any directive, errors are shown.
class LogFilter {
public:
    static LogFilter parse(std::string_view);

    bool enabled(LogLevel, std::string_view target) const;

    // The directives that were neither a level nor a target with a level;
    // they are ignored.
    std::span<ak::String const> invalid_directives() const { return m_invalid_directives; }

private:
    struct Directive {
        ak::String target;
        // The value of the most verbose level shown, 0 when the target is off.
        std::uint8_t most_verbose;
    };

    ak::Vector<Directive> m_directives;
    ak::Vector<ak::String> m_invalid_directives;
};

}
