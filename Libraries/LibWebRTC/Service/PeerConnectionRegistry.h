#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace webrtc {

// At most this many of each are admitted at once; the next one is refused.
inline constexpr std::size_t max_peer_connections = 256;
inline constexpr std::size_t max_data_channels = 1024;
inline constexpr std::size_t max_audio_senders = 1024;
inline constexpr std::size_t max_transceivers = 1024;

template<typename Value>
using IdTable = std::unordered_map<std::uint64_t, Value, std::hash<std::uint64_t>, std::equal_to<>,
    ak::Allocator<std::pair<std::uint64_t const, Value>>>;
using IdSet = std::unordered_set<std::uint64_t, std::hash<std::uint64_t>, std::equal_to<>, ak::Allocator<std::uint64_t>>;

// The service's tables from the browser's identifiers to the stack's objects,
// with the peer connection that owns each object, so that closing one drops
// everything it owns. The objects are only held, never looked into: Objects
// names their types (PeerConnection, DataChannel, RtpSender, LocalTrack,
// Transceiver). Nothing here closes an object; whoever removes one closes it,
// after letting go of the registry's lock.
template<typename Objects>
class BasicPeerConnectionRegistry {
public:
    using PeerConnection = typename Objects::PeerConnection;
    using DataChannel = typename Objects::DataChannel;

    struct AudioSenderEntry {
        std::shared_ptr<typename Objects::RtpSender> sender;
        std::shared_ptr<typename Objects::LocalTrack> track;
        std::uint64_t owner{0};
    };

    struct TransceiverEntry {
        std::uint64_t owner{0};
        std::shared_ptr<typename Objects::Transceiver> transceiver;
    };

    // Peer connections: an id is reserved at registration, and holds a
    // connection once creation has succeeded.
    bool admits_peer_connection() const { return m_peer_connection_ids.size() < max_peer_connections; }
    bool has_peer_connection_id(std::uint64_t pc_id) const { return m_peer_connection_ids.contains(pc_id); }
    std::size_t peer_connection_id_count() const { return m_peer_connection_ids.size(); }
    void insert_peer_connection_id(std::uint64_t pc_id) { m_peer_connection_ids.insert(pc_id); }
    void insert_peer_connection(std::uint64_t pc_id, std::shared_ptr<PeerConnection> connection) { m_peer_connections.insert_or_assign(pc_id, std::move(connection)); }
    std::shared_ptr<PeerConnection> find_peer_connection(std::uint64_t pc_id) const { return find(m_peer_connections, pc_id).value_or(nullptr); }

    // Data channels: the channel and its owner are inserted and removed
    // together.
    bool admits_data_channel() const { return m_data_channels.size() < max_data_channels; }
    std::size_t data_channel_count() const { return m_data_channels.size(); }
    // Returns the channel that held the id before, for the caller to close.
    std::shared_ptr<DataChannel> insert_data_channel(std::uint64_t channel_id, std::uint64_t owner, std::shared_ptr<DataChannel> channel)
    {
        auto replaced = take(m_data_channels, channel_id).value_or(nullptr);
        m_data_channels.insert_or_assign(channel_id, std::move(channel));
        m_data_channel_owners.insert_or_assign(channel_id, owner);
        return replaced;
    }
    std::shared_ptr<DataChannel> find_data_channel(std::uint64_t channel_id) const { return find(m_data_channels, channel_id).value_or(nullptr); }
    std::optional<std::uint64_t> data_channel_owner(std::uint64_t channel_id) const { return find(m_data_channel_owners, channel_id); }
    // The removed channel, or nothing when none was registered under the id.
    std::shared_ptr<DataChannel> remove_data_channel(std::uint64_t channel_id)
    {
        m_data_channel_owners.erase(channel_id);
        return take(m_data_channels, channel_id).value_or(nullptr);
    }
    // Removes the channel only while it is still the one under its id: a
    // stale channel's event must not take its successor's place away.
    bool remove_data_channel_if_current(std::uint64_t channel_id, DataChannel const* channel)
    {
        auto const entry = m_data_channels.find(channel_id);
        if (entry == m_data_channels.end() || entry->second.get() != channel)
            return false;
        remove_data_channel(channel_id);
        return true;
    }
    template<typename Function>
    void for_each_data_channel(Function function) const
    {
        for (auto const& [channel_id, channel] : m_data_channels)
            function(*channel);
    }

    bool admits_audio_sender() const { return m_audio_senders.size() < max_audio_senders; }
    std::size_t audio_sender_count() const { return m_audio_senders.size(); }
    void insert_audio_sender(std::uint64_t sender_id, AudioSenderEntry entry) { m_audio_senders.insert_or_assign(sender_id, std::move(entry)); }
    std::optional<AudioSenderEntry> find_audio_sender(std::uint64_t sender_id) const { return find(m_audio_senders, sender_id); }
    std::optional<AudioSenderEntry> remove_audio_sender(std::uint64_t sender_id) { return take(m_audio_senders, sender_id); }

    // Audio tracks register their transceivers here too, under the same
    // limit: a new sender_id adds an entry, a reused one does not.
    bool admits_transceiver() const { return m_transceivers.size() < max_transceivers; }
    std::size_t transceiver_count() const { return m_transceivers.size(); }
    void insert_transceiver(std::uint64_t id, TransceiverEntry entry) { m_transceivers.insert_or_assign(id, std::move(entry)); }
    std::optional<TransceiverEntry> find_transceiver(std::uint64_t id) const { return find(m_transceivers, id); }
    // The id under which the connection's transceiver is held, if any.
    std::optional<std::uint64_t> find_transceiver_id(std::uint64_t owner, typename Objects::Transceiver const* transceiver) const
    {
        for (auto const& [id, entry] : m_transceivers) {
            if (entry.owner == owner && entry.transceiver.get() == transceiver)
                return id;
        }
        return {};
    }

    // Drops the id and everything the peer connection owns; returns its
    // connection, if it had one, for the caller to close.
    std::shared_ptr<PeerConnection> remove_peer_connection(std::uint64_t pc_id)
    {
        std::erase_if(m_audio_senders, [&](auto const& entry) { return entry.second.owner == pc_id; });
        std::erase_if(m_transceivers, [&](auto const& entry) { return entry.second.owner == pc_id; });
        ak::Vector<std::uint64_t> owned_channels;
        for (auto const& [channel_id, owner] : m_data_channel_owners) {
            if (owner == pc_id)
                owned_channels.push_back(channel_id);
        }
        for (auto channel_id : owned_channels)
            remove_data_channel(channel_id);
        m_peer_connection_ids.erase(pc_id);
        return take(m_peer_connections, pc_id).value_or(nullptr);
    }

    // At shutdown: drops every sender, channel and transceiver, and hands
    // over every peer connection for closing. The ids stay reserved, since
    // no request comes any more.
    ak::Vector<std::shared_ptr<PeerConnection>> take_all_peer_connections()
    {
        m_audio_senders.clear();
        m_data_channels.clear();
        m_data_channel_owners.clear();
        m_transceivers.clear();
        ak::Vector<std::shared_ptr<PeerConnection>> connections;
        connections.reserve(m_peer_connections.size());
        for (auto& [pc_id, connection] : m_peer_connections)
            connections.push_back(std::move(connection));
        m_peer_connections.clear();
        return connections;
    }

private:
    template<typename Value>
    static std::optional<Value> find(IdTable<Value> const& table, std::uint64_t id)
    {
        auto const entry = table.find(id);
        if (entry == table.end())
            return {};
        return entry->second;
    }

    template<typename Value>
    static std::optional<Value> take(IdTable<Value>& table, std::uint64_t id)
    {
        auto node = table.extract(id);
        if (node.empty())
            return {};
        return std::move(node.mapped());
    }

    IdSet m_peer_connection_ids;
    IdTable<std::shared_ptr<PeerConnection>> m_peer_connections;
    IdTable<std::shared_ptr<DataChannel>> m_data_channels;
    IdTable<AudioSenderEntry> m_audio_senders;
    IdTable<std::uint64_t> m_data_channel_owners;
    IdTable<TransceiverEntry> m_transceivers;
};

}
