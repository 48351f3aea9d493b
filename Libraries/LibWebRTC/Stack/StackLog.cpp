/*
 * Routes log lines to a hook that can be exchanged at run time, and brings GLib's and libnice's
 * output to the same place. Foreign lines arrive through one of two GLib callbacks, meet in one
 * forwarding function, and have registered secrets replaced before they go on. The hook sits in
 * two atomics, so logging takes no lock here; the list of secrets is guarded by a mutex.
 */
#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <algorithm>
#include <atomic>
#include <glib.h>
#include <mutex>
#include <nice/debug.h>

namespace webrtc::stack {

namespace {

    std::atomic<bool (*)(StackLogLevel, std::string_view)> s_enabled{nullptr};
    std::atomic<void (*)(StackLogLevel, std::string_view, std::string_view)> s_log{nullptr};

    struct Secret {
        ak::String text;
        std::size_t count{0};
    };

    // Hold this for as long as the list returned below is in use; the accessor itself does not
    // lock.
    std::mutex s_secrets_mutex;
    ak::Vector<Secret>& secrets()
    {
        static ak::Vector<Secret> s_secrets;
        return s_secrets;
    }

    constexpr std::string_view blotted = "[redacted]";

    ak::String without_secrets(std::string_view message)
    {
        ak::String text{message};
        std::lock_guard lock{s_secrets_mutex};
        for (auto const& secret : secrets()) {
            // The search resumes behind the inserted marker, so replaced text is not scanned
            // again. With "abc" registered, "key=abc;" becomes "key=[redacted];".
            for (auto at = text.find(secret.text); at != ak::String::npos; at = text.find(secret.text, at + blotted.size()))
                text.replace(at, secret.text.size(), blotted);
        }
        return text;
    }

    void forward_foreign_line(char const* domain, char const* message)
    {
        std::string_view const target = domain && std::string_view{domain} == "libnice" ? nice_log_target : glib_log_target;
        // Asked before redaction, so that a disabled target costs neither the copy nor the lock.
        if (!message || !stack_log_enabled(StackLogLevel::Trace, target))
            return;
        stack_log(StackLogLevel::Trace, target, without_secrets(message));
    }

    void glib_log_handler(gchar const* domain, GLogLevelFlags, gchar const* message, gpointer)
    {
        forward_foreign_line(domain, message);
    }

    GLogWriterOutput glib_log_writer(GLogLevelFlags, GLogField const* fields, gsize count, gpointer)
    {
        char const* domain = nullptr;
        char const* message = nullptr;
        for (gsize index = 0; index < count; ++index) {
            std::string_view const key = fields[index].key;
            // A length of -1 marks a NUL-terminated value.
            if (fields[index].length != -1)
                continue;
            if (key == "GLIB_DOMAIN")
                domain = static_cast<char const*>(fields[index].value);
            else if (key == "MESSAGE")
                message = static_cast<char const*>(fields[index].value);
        }
        forward_foreign_line(domain, message);
        return G_LOG_WRITER_HANDLED;
    }

}

void install_glib_log_handlers()
{
    // Both are needed: plain g_log calls reach the default handler, structured ones the writer
    // function.
    g_log_set_default_handler(glib_log_handler, nullptr);
    g_log_set_writer_func(glib_log_writer, nullptr, nullptr);
}

void set_stack_log_hook(StackLogHook hook)
{
    s_enabled.store(hook.enabled);
    s_log.store(hook.log);
    // Must follow the two stores, because the answer comes from the new hook. It is asked just
    // once here, so a hook that changes its mind later does not switch libnice's output.
    if (stack_log_enabled(StackLogLevel::Trace, nice_log_target))
        nice_debug_enable(FALSE);
    else
        nice_debug_disable(TRUE);
}

bool stack_log_enabled(StackLogLevel level, std::string_view target)
{
    auto const enabled = s_enabled.load();
    return enabled && s_log.load() && enabled(level, target);
}

void stack_log(StackLogLevel level, std::string_view target, std::string_view message)
{
    if (auto const log = s_log.load(); log && stack_log_enabled(level, target))
        log(level, target, message);
}

void register_log_secret(std::string_view text)
{
    // An empty text would match at every position, and the replacement loop would never end.
    if (text.empty())
        return;
    std::lock_guard lock{s_secrets_mutex};
    auto& list = secrets();
    auto const found = std::ranges::find_if(list, [&](Secret const& secret) { return secret.text == text; });
    if (found != list.end()) {
        ++found->count;
        return;
    }
    list.push_back({ak::String{text}, 1});
    // Longer secrets first, so that one containing another is blotted whole.
    std::ranges::sort(list, [](Secret const& a, Secret const& b) { return a.text.size() > b.text.size(); });
}

void unregister_log_secret(std::string_view text)
{
    if (text.empty())
        return;
    std::lock_guard lock{s_secrets_mutex};
    auto& list = secrets();
    auto const found = std::ranges::find_if(list, [&](Secret const& secret) { return secret.text == text; });
    // A text registered twice has a count of 2, so the first call leaves it redacted and the
    // second removes it. Unknown texts are ignored.
    if (found != list.end() && --found->count == 0)
        list.erase(found);
}

}
