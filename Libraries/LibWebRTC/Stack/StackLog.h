#pragma once

#include <cstdint>
#include <string_view>

namespace webrtc::stack {

enum class StackLogLevel : std::uint8_t {
    Error,
    Warn,
    Info,
    Debug,
    Trace,
};

inline constexpr std::string_view stack_log_target = "tarnwick_webrtc::stack";
// GLib's and libnice's own messages, always at trace level.
inline constexpr std::string_view glib_log_target = "tarnwick_webrtc::glib";
inline constexpr std::string_view nice_log_target = "tarnwick_webrtc::nice";

// Where the stack's lines go: the service backs it with its logger. Called
// from the stack's thread and from the caller's threads; it must be
// thread-safe. `enabled` decides before a line is built.
struct StackLogHook {
    bool (*enabled)(StackLogLevel, std::string_view target){nullptr};
    void (*log)(StackLogLevel, std::string_view target, std::string_view message){nullptr};
};

// Without a hook nothing is logged. libnice's own debug output is switched on
// only when the hook wants trace lines from its target.
void set_stack_log_hook(StackLogHook);

bool stack_log_enabled(StackLogLevel, std::string_view target = stack_log_target);
void stack_log(StackLogLevel, std::string_view target, std::string_view message);

// Sends GLib's and libnice's messages to the hook; done once at start-up.
void install_glib_log_handlers();

// Texts that must never reach the log (TURN user names and credentials):
// while registered, every line from GLib and libnice has them blotted out.
// Registration is counted, so two connections may share a credential.
void register_log_secret(std::string_view);
void unregister_log_secret(std::string_view);

}
