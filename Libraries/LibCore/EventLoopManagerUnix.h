/*
 * The Unix manager: hands out loop engines built on a wake pipe and keeps notifier registrations
 * per thread, so that unregistering from elsewhere has to reach the owner's data.
 */
#pragma once

#include <LibCore/EventLoopManager.h>

namespace Core {

class EventLoopManagerUnix final : public EventLoopManager {
public:
    virtual NonnullOwnPtr<EventLoopImplementation> make_implementation() override;

    virtual FlatPtr register_timer(EventReceiver&, Duration interval, bool should_reload) override;
    virtual void unregister_timer(FlatPtr timer_id) override;

    virtual void register_notifier(Notifier&) override;
    virtual void unregister_notifier(Notifier&) override;

    virtual void did_post_event() override { }

    virtual u32 register_signal(int signal_number, Function<void(int)> handler) override;
    virtual void unregister_signal(u32 handler_id) override;
};

}
