/*
 * Checks that work queued through a receiver keeps that receiver alive until the loop has run it,
 * and that an invalid event stops the process. Probe reports its destruction through a flag that
 * outlives it.
 */
#include <ExpectFailure.h>
#include <LibCore/Event.h>
#include <LibCore/EventLoop.h>
#include <LibCore/EventReceiver.h>
#include <gtest/gtest.h>

namespace {

class Probe final : public Core::EventReceiver {
public:
    explicit Probe(bool& destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~Probe() override { m_destroyed = true; }

    StringView class_name() const override { return "Probe"sv; }

private:
    bool& m_destroyed;
};

}

TEST(EventReceiver, DeferredWorkKeepsTheReceiverAliveUntilItHasRun)
{
    Core::EventLoop loop;
    bool destroyed = false;
    bool ran_while_alive = false;
    RefPtr<Probe> probe = make_ref_counted<Probe>(destroyed);
    probe->deferred_invoke([&] { ran_while_alive = !destroyed; });
    // Drops the test's only reference, so from here until pump() has run the queued work alone
    // keeps the probe alive.
    probe = nullptr;

    EXPECT_FALSE(destroyed);
    loop.pump(Core::EventLoop::PumpMode::DontWaitForEvents);
    EXPECT_TRUE(ran_while_alive);
    EXPECT_TRUE(destroyed);
}

TEST(EventReceiver, InvalidEventStopsTheProcess)
{
    EXPECT_TRUE(TestSupport::stops_verifying([] {
        bool destroyed = false;
        auto probe = make_ref_counted<Probe>(destroyed);
        Core::Event event{Core::Event::Type::Invalid};
        probe->event(event);
    },
        "false", "Libraries/LibCore/EventReceiver.cpp"));
}
