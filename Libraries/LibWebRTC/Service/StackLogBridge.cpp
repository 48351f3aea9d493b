/*
 * Installs a hook of two callbacks that carry the stack's log lines to the logger: one answers
 * whether a level and target are enabled, the other writes the line. Both translate the level
 * through log_level_of, so the question and the written line agree on it.
 */
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/StackLogBridge.h>
#include <LibWebRTC/Stack/StackLog.h>

namespace webrtc {

namespace {

    LogLevel log_level_of(stack::StackLogLevel level)
    {
        switch (level) {
        case stack::StackLogLevel::Error:
            return LogLevel::Error;
        case stack::StackLogLevel::Warn:
            return LogLevel::Warn;
        case stack::StackLogLevel::Info:
            return LogLevel::Info;
        case stack::StackLogLevel::Debug:
            return LogLevel::Debug;
        case stack::StackLogLevel::Trace:
            return LogLevel::Trace;
        }
        // Reached only by a value outside the listed enumerators, which then counts as the most
        // detailed level.
        return LogLevel::Trace;
    }

}

void forward_stack_log_to_logger()
{
    stack::set_stack_log_hook({
        [](stack::StackLogLevel level, std::string_view target) { return log_enabled(log_level_of(level), target); },
        [](stack::StackLogLevel level, std::string_view target, std::string_view message) { detail::write_log_line(log_level_of(level), target, message); },
    });
}

}
