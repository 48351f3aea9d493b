/*
 * Parses a filter text into directives and answers from them whether a level is shown for a
 * target. Levels are compared as numbers that grow with verbosity, and 0 stands for off, so one
 * comparison settles each query. A directive for every target is stored with an empty target,
 * which lets it take part in the same longest-prefix search as the others.
 */
#include <LibWebRTC/Service/LogFilter.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <array>

namespace webrtc {

namespace {

    constexpr std::array<std::string_view, 5> level_names{"error", "warn", "info", "debug", "trace"};
    constexpr std::array<std::string_view, 5> level_labels{"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

    std::string_view trim_spaces(std::string_view text)
    {
        auto const first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return {};
        // Both ends are inclusive, hence the 1: " a b " has first 1 and last 3, so 3 characters
        // remain.
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
    }

    constexpr int not_a_threshold = -1;

    // A level's value, 0 for "off", or not_a_threshold.
    int threshold_from_name(std::string_view name)
    {
        if (stack::equal_ignoring_ascii_case(name, "off"))
            return 0;
        if (auto level = log_level_from_name(name))
            return static_cast<int>(*level);
        return not_a_threshold;
    }

}

std::optional<LogLevel> log_level_from_name(std::string_view name)
{
    for (std::size_t index = 0; index < level_names.size(); ++index) {
        // The table starts at index 0 but LogLevel at 1, so "warn" at index 1 becomes 2. Both
        // tables must stay in the order of the enumeration.
        if (stack::equal_ignoring_ascii_case(name, level_names[index]))
            return static_cast<LogLevel>(index + 1);
    }
    return {};
}

std::string_view log_level_label(LogLevel level)
{
    return level_labels[static_cast<std::size_t>(level) - 1];
}

LogFilter LogFilter::parse(std::string_view text)
{
    LogFilter filter;
    while (!text.empty()) {
        auto const comma = text.find(',');
        auto const directive = trim_spaces(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // Empty pieces, as in "warn,,net=debug" or after a trailing comma, are dropped without
        // being reported as invalid.
        if (directive.empty())
            continue;

        auto const equals = directive.find('=');
        if (equals == std::string_view::npos) {
            if (auto const threshold = threshold_from_name(directive); threshold != not_a_threshold)
                filter.m_directives.push_back({{}, static_cast<std::uint8_t>(threshold)});
            else
                filter.m_directives.push_back({ak::String{directive}, static_cast<std::uint8_t>(LogLevel::Trace)});
            continue;
        }
        auto const target = trim_spaces(directive.substr(0, equals));
        auto const threshold = threshold_from_name(trim_spaces(directive.substr(equals + 1)));
        // The split is at the first "=", so "a=b=warn" fails because "b=warn" is no level.
        if (target.empty() || threshold == not_a_threshold) {
            filter.m_invalid_directives.emplace_back(directive);
            continue;
        }
        filter.m_directives.push_back({ak::String{target}, static_cast<std::uint8_t>(threshold)});
    }
    return filter;
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const
{
    // This also applies when every directive was invalid.
    if (m_directives.empty())
        return level == LogLevel::Error;
    Directive const* best = nullptr;
    for (auto const& directive : m_directives) {
        // An empty target is a prefix of everything but loses to any longer match; ">=" lets the
        // later of two equal targets win.
        if (target.starts_with(directive.target) && (!best || directive.target.size() >= best->target.size()))
            best = &directive;
    }
    // A target that no directive matches is not shown at any level.
    return best && static_cast<std::uint8_t>(level) <= best->most_verbose;
}

}
