#pragma once

#include <AK/Function.h>
#include <AK/Types.h>
#include <LibCore/EventReceiver.h>

namespace Core {

// Watches one file descriptor on the loop of the thread that enabled it and
// calls on_activation when the descriptor is ready in one of the watched ways.
class Notifier final : public EventReceiver {
public:
    enum class Type : u8 {
        None = 0,
        Read = 1,
        Write = 2,
        HangUp = 4,
        Error = 8,
    };

    // A notifier for a descriptor below 0 stays disabled for good.
    Notifier(int fd, Type);
    virtual ~Notifier() override;

    virtual StringView class_name() const override { return "Notifier"sv; }
    virtual void event(Event&) override;

    void set_enabled(bool);
    bool is_enabled() const { return m_enabled; }

    int fd() const { return m_fd; }
    Type type() const { return m_type; }

    // The loop thread that polls this notifier; set when it registers.
    u64 owner_thread() const { return m_owner_thread; }
    void set_owner_thread(u64 owner_thread) { m_owner_thread = owner_thread; }

    Function<void()> on_activation;

private:
    u64 m_owner_thread{0};
    int m_fd{-1};
    Type m_type{Type::None};
    bool m_enabled{false};
};

constexpr Notifier::Type operator|(Notifier::Type a, Notifier::Type b)
{
    return static_cast<Notifier::Type>(static_cast<u8>(a) | static_cast<u8>(b));
}

constexpr bool has_any_flag(Notifier::Type set, Notifier::Type flags)
{
    return (static_cast<u8>(set) & static_cast<u8>(flags)) != 0;
}

}
