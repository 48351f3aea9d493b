/*
 * Tests how pending host lookups are numbered, answered and closed. Each begin() yields an id for
 * reporting the result and an answer channel for the waiter, which the tests drain by blocking on
 * a runtime. Completing, cancelling or clearing must settle a lookup once, and later calls for its
 * id must change nothing.
 */
#include <LibWebRTC/Runtime/Runtime.h>
#include <LibWebRTC/Service/HostLookups.h>
#include <gtest/gtest.h>
#include <optional>

using webrtc::HostAddresses;
using webrtc::HostLookups;

namespace {

HostAddresses addresses(std::initializer_list<char const*> texts)
{
    HostAddresses list;
    for (auto const* text : texts)
        list.emplace_back(text);
    return list;
}

// What the lookup's waiter gets: the addresses, or nothing when it was
// closed.
std::optional<HostAddresses> answer_of(webrtc::Runtime& runtime, HostLookups::Lookup& lookup)
{
    return runtime.block_on(lookup.answer.receive());
}

}

TEST(HostLookups, IdsCountUpFromZero)
{
    HostLookups lookups;
    EXPECT_EQ(lookups.begin().id, 0u);
    EXPECT_EQ(lookups.begin().id, 1u);
}

TEST(HostLookups, EachLookupGetsOnlyItsFirstAnswer)
{
    auto runtime = webrtc::Runtime::try_create(1).release_value();
    HostLookups lookups;
    auto first = lookups.begin();
    auto second = lookups.begin();
    // Answers arrive in the reverse order of the lookups, so they must be matched by id. They are
    // also sent before anyone receives, so the channel has to hold them.
    lookups.complete(second.id, addresses({"192.0.2.2"}));
    lookups.complete(first.id, addresses({"192.0.2.1", "2001:db8::1"}));
    lookups.complete(first.id, addresses({"192.0.2.9"}));
    // Only ids 0 and 1 were handed out, so 7 matches no lookup and must be ignored.
    lookups.complete(7, addresses({"192.0.2.7"}));
    EXPECT_EQ(answer_of(*runtime, first), addresses({"192.0.2.1", "2001:db8::1"}));
    EXPECT_EQ(answer_of(*runtime, second), addresses({"192.0.2.2"}));
    EXPECT_TRUE(first.answer.is_closed());
}

TEST(HostLookups, CancelledAndClearedLookupsAreClosed)
{
    auto runtime = webrtc::Runtime::try_create(1).release_value();
    HostLookups lookups;
    auto cancelled = lookups.begin();
    auto cleared = lookups.begin();
    auto also_cleared = lookups.begin();

    lookups.cancel(cancelled.id);
    // A late result for a cancelled id must not reach the waiter, which still sees a closed
    // channel.
    lookups.complete(cancelled.id, addresses({"192.0.2.1"}));
    EXPECT_EQ(answer_of(*runtime, cancelled), std::nullopt);

    // A waiter already waiting is woken by the clear.
    auto const woken = runtime->block_on([&]() -> asio::awaitable<std::optional<HostAddresses>> {
        auto executor = co_await asio::this_coro::executor;
        // Posting queues the clear instead of running it here, letting the coroutine go on to wait
        // in receive().
        asio::post(executor, [&] { lookups.clear(); });
        co_return co_await cleared.answer.receive();
    }());
    EXPECT_EQ(woken, std::nullopt);
    EXPECT_EQ(answer_of(*runtime, also_cleared), std::nullopt);
    lookups.complete(cleared.id, addresses({"192.0.2.1"}));
    // Ids 0 to 2 were used above; getting 3 shows that clearing doesn't restart the count, so a
    // late completion can't hit a newer lookup.
    EXPECT_EQ(lookups.begin().id, 3u);
}
