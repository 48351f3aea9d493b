/*
 * Checks the bookkeeping that maps ids to peer connections and to the channels, senders and
 * transceivers they own. The registry is a template over its object types, so the tests fill it
 * with plain objects that carry only a number. Helpers register a whole connection with its
 * belongings, then confirm that everything is present or gone. Weak references taken at
 * registration show whether the registry really let go of an object and did not merely stop
 * finding it.
 */
#include <LibWebRTC/Service/PeerConnectionRegistry.h>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// The registry only holds its objects: plain ones stand in for the stack's.
struct Object {
    // Tells objects apart in the checks. It need not equal the key of registration: below, objects
    // 40 and 41 both go under key 4.
    std::uint64_t id{0};
};

// Gives the registry template its object types. All of them are the same plain type, so one helper
// can make any of them.
struct PlainObjects {
    using PeerConnection = Object;
    using DataChannel = Object;
    using RtpSender = Object;
    using LocalTrack = Object;
    using Transceiver = Object;
};

using Registry = webrtc::BasicPeerConnectionRegistry<PlainObjects>;

std::shared_ptr<Object> object(std::uint64_t id)
{
    return std::make_shared<Object>(Object{id});
}

// What one peer connection owns, by the ids under which it is registered.
struct Owned {
    std::uint64_t pc_id;
    std::vector<std::uint64_t> channels;
    std::vector<std::uint64_t> senders;
    std::vector<std::uint64_t> transceivers;
};

// Registers the connection and what it owns, keeping weak references to
// every object, which expire once nothing holds them any more.
void register_owned(Registry& registry, Owned const& owned, std::vector<std::weak_ptr<Object>>& held)
{
    // Notes a weak reference and passes the pointer on. The caller's shared pointer is a
    // temporary, so after the insertion only the registry keeps the object alive.
    auto const keep = [&](std::shared_ptr<Object> const& kept) {
        held.push_back(kept);
        return kept;
    };
    // The id and the connection object are registered in two steps, and an id may stand without an
    // object.
    registry.insert_peer_connection_id(owned.pc_id);
    registry.insert_peer_connection(owned.pc_id, keep(object(owned.pc_id)));
    for (auto id : owned.channels)
        registry.insert_data_channel(id, owned.pc_id, keep(object(id)));
    for (auto id : owned.senders)
        registry.insert_audio_sender(id, {keep(object(id)), keep(object(id)), owned.pc_id});
    for (auto id : owned.transceivers)
        registry.insert_transceiver(id, {owned.pc_id, keep(object(id))});
}

// Looks at each table by itself, since a connection's belongings are spread over several. A
// channel's owner is asked for separately from the channel, so the two could disagree.
void expect_registered(Registry const& registry, Owned const& owned)
{
    EXPECT_TRUE(registry.has_peer_connection_id(owned.pc_id));
    EXPECT_NE(registry.find_peer_connection(owned.pc_id), nullptr);
    for (auto id : owned.channels) {
        EXPECT_NE(registry.find_data_channel(id), nullptr) << id;
        EXPECT_EQ(registry.data_channel_owner(id), owned.pc_id) << id;
    }
    for (auto id : owned.senders)
        EXPECT_EQ(registry.find_audio_sender(id)->owner, owned.pc_id) << id;
    for (auto id : owned.transceivers)
        EXPECT_EQ(registry.find_transceiver(id)->owner, owned.pc_id) << id;
}

// The counterpart of the check above. Lookups that return a pointer give null for an unknown id,
// the others an empty optional.
void expect_gone(Registry const& registry, Owned const& owned)
{
    EXPECT_FALSE(registry.has_peer_connection_id(owned.pc_id));
    EXPECT_EQ(registry.find_peer_connection(owned.pc_id), nullptr);
    for (auto id : owned.channels) {
        EXPECT_EQ(registry.find_data_channel(id), nullptr) << id;
        EXPECT_FALSE(registry.data_channel_owner(id).has_value()) << id;
    }
    for (auto id : owned.senders)
        EXPECT_FALSE(registry.find_audio_sender(id).has_value()) << id;
    for (auto id : owned.transceivers)
        EXPECT_FALSE(registry.find_transceiver(id).has_value()) << id;
}

}

TEST(PeerConnectionRegistry, RemovingAPeerConnectionDropsExactlyWhatItOwns)
{
    Registry registry;
    // The two connections share no ids, so a removal that reached too far would show in the second
    // one. The first accounts for nine objects: the connection, three channels, two for each of
    // two senders, and one transceiver.
    Owned const first{1, {10, 11, 12}, {20, 21}, {30}};
    Owned const second{2, {13}, {22}, {31, 32}};
    std::vector<std::weak_ptr<Object>> first_held;
    std::vector<std::weak_ptr<Object>> second_held;
    register_owned(registry, first, first_held);
    register_owned(registry, second, second_held);

    // The returned pointer is kept to the end of the test, so the connection itself stays alive
    // while its belongings expire.
    auto const removed = registry.remove_peer_connection(first.pc_id);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->id, first.pc_id);
    expect_gone(registry, first);
    expect_registered(registry, second);
    // The registry let go of everything it held for the first connection;
    // only the connection itself is still held, by whoever closes it.
    for (auto const& held : first_held)
        EXPECT_EQ(held.expired(), held.lock() != removed);
    for (auto const& held : second_held)
        EXPECT_FALSE(held.expired());

    // A second removal, and one of an id never registered, change nothing.
    for (std::uint64_t pc_id : {first.pc_id, std::uint64_t{99}}) {
        EXPECT_EQ(registry.remove_peer_connection(pc_id), nullptr);
        expect_registered(registry, second);
        EXPECT_EQ(registry.peer_connection_id_count(), 1u);
    }

    // The id may be registered again.
    register_owned(registry, first, first_held);
    expect_registered(registry, first);
}

TEST(PeerConnectionRegistry, AConnectionThatIsOnlyRegisteredIsRemovedToo)
{
    Registry registry;
    registry.insert_peer_connection_id(5);
    // Null here does not mean that nothing happened: there was no object to return, yet the id is
    // gone afterwards.
    EXPECT_EQ(registry.remove_peer_connection(5), nullptr);
    EXPECT_FALSE(registry.has_peer_connection_id(5));
}

TEST(PeerConnectionRegistry, RemovingADataChannelRemovesItsOwnerToo)
{
    Registry registry;
    // No connection is registered under the owner id 1. A channel can be inserted all the same.
    registry.insert_data_channel(4, 1, object(4));
    auto const removed = registry.remove_data_channel(4);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->id, 4u);
    EXPECT_FALSE(registry.data_channel_owner(4).has_value());
    EXPECT_EQ(registry.data_channel_count(), 0u);
    EXPECT_EQ(registry.remove_data_channel(4), nullptr);
}

// A duplicate id replaces the entry and its owner.
TEST(PeerConnectionRegistry, InsertingUnderAnIdInUseReplacesTheEntry)
{
    Registry registry;
    // Null means that the id was free.
    EXPECT_EQ(registry.insert_data_channel(4, 1, object(40)), nullptr);
    // The replaced channel is handed back, for the caller to close.
    auto const replaced = registry.insert_data_channel(4, 2, object(41));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->id, 40u);
    registry.insert_transceiver(6, {1, object(60)});
    registry.insert_transceiver(6, {2, object(61)});
    // The newer object is found under the old key, and the counts below stay at one because an
    // entry was replaced, not added.
    EXPECT_EQ(registry.find_data_channel(4)->id, 41u);
    EXPECT_EQ(registry.data_channel_owner(4), 2u);
    EXPECT_EQ(registry.find_transceiver(6)->transceiver->id, 61u);
    EXPECT_EQ(registry.data_channel_count(), 1u);
    EXPECT_EQ(registry.transceiver_count(), 1u);
}

// A stale channel's removal leaves its successor under the same id in place.
TEST(PeerConnectionRegistry, OnlyTheRegisteredChannelItselfIsRemoved)
{
    Registry registry;
    // The test holds both objects itself, so the replaced one stays alive and its address cannot
    // be reused by the other.
    auto const stale = object(40);
    auto const current = object(41);
    registry.insert_data_channel(4, 1, stale);
    registry.insert_data_channel(4, 1, current);
    // Key and owner are the same for both channels, so only the address can tell them apart. A
    // mismatch returns false and leaves the entry and its owner alone.
    EXPECT_FALSE(registry.remove_data_channel_if_current(4, stale.get()));
    EXPECT_EQ(registry.find_data_channel(4), current);
    EXPECT_EQ(registry.data_channel_owner(4), 1u);
    EXPECT_TRUE(registry.remove_data_channel_if_current(4, current.get()));
    EXPECT_EQ(registry.data_channel_count(), 0u);
    EXPECT_FALSE(registry.data_channel_owner(4).has_value());
    // With nothing left under the key, even the right pointer gives false.
    EXPECT_FALSE(registry.remove_data_channel_if_current(4, current.get()));
}

// A remote track's transceiver is found by its owner and the object itself.
TEST(PeerConnectionRegistry, ATransceiverIsFoundByOwnerAndObject)
{
    Registry registry;
    auto const transceiver = object(60);
    registry.insert_transceiver(6, {1, transceiver});
    registry.insert_transceiver(7, {2, object(61)});
    EXPECT_EQ(registry.find_transceiver_id(1, transceiver.get()), 6u);
    // The right object under the wrong owner is not found: both parts have to match.
    EXPECT_FALSE(registry.find_transceiver_id(2, transceiver.get()).has_value());
    // This object carries the same number 60 but lives at another address, so the search goes by
    // identity and not by content.
    EXPECT_FALSE(registry.find_transceiver_id(1, object(60).get()).has_value());
}

// Each limit admits up to its bound: one entry fewer admits one more, the
// bound itself admits none.
TEST(PeerConnectionRegistry, LimitsAdmitUpToTheirBound)
{
    // Pairs the insertion into one table with the question whether that table takes another entry,
    // so that one loop can test all four limits.
    struct Table {
        char const* name;
        std::size_t bound;
        std::function<void(Registry&, std::uint64_t)> insert;
        std::function<bool(Registry const&)> admits;
    };
    Table const tables[] = {
        {"peer connections", 256, [](Registry& registry, std::uint64_t id) { registry.insert_peer_connection_id(id); }, [](Registry const& registry) { return registry.admits_peer_connection(); }},
        {"data channels", 1024, [](Registry& registry, std::uint64_t id) { registry.insert_data_channel(id, 1, object(id)); }, [](Registry const& registry) { return registry.admits_data_channel(); }},
        {"audio senders", 1024, [](Registry& registry, std::uint64_t id) { registry.insert_audio_sender(id, {object(id), object(id), 1}); }, [](Registry const& registry) { return registry.admits_audio_sender(); }},
        {"transceivers", 1024, [](Registry& registry, std::uint64_t id) { registry.insert_transceiver(id, {1, object(id)}); }, [](Registry const& registry) { return registry.admits_transceiver(); }},
    };
    for (auto const& table : tables) {
        SCOPED_TRACE(table.name);
        Registry registry;
        // Stops one short of the bound: for 256 the ids 0 to 254 go in, which makes 255 entries.
        // The insertion of 255 below then fills the table.
        for (std::uint64_t id = 0; id + 1 < table.bound; ++id)
            table.insert(registry, id);
        EXPECT_TRUE(table.admits(registry));
        table.insert(registry, table.bound - 1);
        EXPECT_FALSE(table.admits(registry));
        // The id 0 is already in use, so this replaces an entry and the table stays exactly full.
        table.insert(registry, 0);
        EXPECT_FALSE(table.admits(registry));
    }
}

// At shutdown everything is dropped and every connection handed over for
// closing.
TEST(PeerConnectionRegistry, TakingAllConnectionsEmptiesTheTables)
{
    Registry registry;
    std::vector<std::weak_ptr<Object>> held;
    register_owned(registry, {1, {10}, {20}, {30}}, held);
    register_owned(registry, {2, {11}, {21}, {31}}, held);
    // This id has no connection object, so nothing can be handed over for it and it is missing
    // from the expected ids.
    registry.insert_peer_connection_id(3);

    auto const connections = registry.take_all_peer_connections();
    std::vector<std::uint64_t> ids;
    for (auto const& connection : connections)
        ids.push_back(connection->id);
    // Sorted so that the check does not depend on the order in which the connections are handed
    // over.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(registry.data_channel_count(), 0u);
    EXPECT_EQ(registry.audio_sender_count(), 0u);
    EXPECT_EQ(registry.transceiver_count(), 0u);
    EXPECT_EQ(registry.find_peer_connection(1), nullptr);
    std::size_t still_held = 0;
    for (auto const& weak : held)
        still_held += weak.expired() ? 0 : 1;
    // Each connection was registered with five objects, counting two for its sender, which makes
    // ten. Only the two connections survive, held by the returned list.
    EXPECT_EQ(still_held, 2u);
}
