/*
 * Gives local IPv4 addresses random ".local" names, answers multicast questions about them and
 * looks up the names of peers. The first publish() or resolve() opens one shared socket, whose
 * GLib source then calls on_readable() for incoming datagrams; handle() parses each and either
 * answers from m_published or completes entries of m_queries. A pending query ends by a matching
 * record or by its timer, whichever comes first, and leaves m_queries before its callback runs.
 * The lists have no lock, so calls belong on the stack thread, where the source is attached.
 */
#include <LibWebRTC/Stack/MdnsMessage.h>
#include <LibWebRTC/Stack/MdnsResponder.h>
#include <LibWebRTC/Stack/Random.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace webrtc::stack {

namespace {

    constexpr std::uint16_t mdns_port = 5353;
    constexpr char const* mdns_group = "224.0.0.251";
    constexpr std::uint32_t answer_ttl = 120;
    constexpr std::uint32_t resolve_timeout_ms = 1000;
    constexpr std::size_t max_pending_queries = 1000;

    // Spreads two 64-bit random values over 16 bytes, highest byte first, and overwrites only the
    // version and variant bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    ak::String uuid_name()
    {
        std::array<std::uint8_t, 16> bytes;
        auto const high = random_u64();
        auto const low = random_u64();
        for (int index = 0; index < 8; ++index) {
            bytes[index] = static_cast<std::uint8_t>(high >> (56 - 8 * index));
            bytes[8 + index] = static_cast<std::uint8_t>(low >> (56 - 8 * index));
        }
        // Version 4, variant 1.
        bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
        constexpr std::string_view hex = "0123456789abcdef";
        ak::String name;
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            // Hyphens before these bytes give the 8-4-4-4-12 grouping, 36 characters ahead of the
            // suffix.
            if (index == 4 || index == 6 || index == 8 || index == 10)
                name.push_back('-');
            name.push_back(hex[bytes[index] >> 4]);
            name.push_back(hex[bytes[index] & 0xF]);
        }
        name.append(".local");
        return name;
    }

}

MdnsResponder& MdnsResponder::the()
{
    // Never deleted: the event source holds a raw pointer to this object, which therefore has to
    // outlive it.
    static MdnsResponder* s_responder = new MdnsResponder;
    return *s_responder;
}

Result<void> MdnsResponder::open()
{
    if (m_fd >= 0)
        return {};
    // Non-blocking, because on_readable() reads until recv() fails and would otherwise hang the
    // stack thread on an empty socket.
    int const fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return StackError{"could not open the mDNS socket"};
    int const one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(mdns_port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq membership{};
    inet_pton(AF_INET, mdns_group, &membership.imr_multiaddr);
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    // Both reuse options must come before bind(), so that another mDNS responder on this host can
    // share the port.
    bool const ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0
        && setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one)) == 0
        && bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) == 0
        && setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0;
    if (!ok) {
        ::close(fd);
        return StackError{"could not join the mDNS group on port 5353"};
    }
    // The customary hop limit where it may be set. The service's sandbox
    // admits no IP-level option but the group membership; the group is
    // link-local, so the default limit of 1 reaches every peer on the link
    // all the same, and hidden host candidates must not fail for it.
    unsigned char const ttl = 255;
    (void)setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    // Stored only after binding and joining succeeded: a failed attempt leaves m_fd at -1, so the
    // next call tries again.
    m_fd = fd;
    m_source = g_unix_fd_source_new(fd, G_IO_IN);
    GUnixFDSourceFunc const callback = [](int, GIOCondition, void* self) -> int {
        static_cast<MdnsResponder*>(self)->on_readable();
        return G_SOURCE_CONTINUE;
    };
    g_source_set_callback(m_source, G_SOURCE_FUNC(callback), this, nullptr);
    g_source_attach(m_source, StackThread::the().context());
    return {};
}

Result<ak::String> MdnsResponder::publish(std::string_view ipv4_address)
{
    Published entry;
    // Checked before open(), so a bad address never opens the socket. The bytes are kept in
    // network order, just as an A record carries them.
    if (inet_pton(AF_INET, ak::String{ipv4_address}.c_str(), entry.address.data()) != 1)
        return StackError{"not an IPv4 address"};
    WIRE_TRY(open());
    entry.name = uuid_name();
    auto name = entry.name;
    m_published.push_back(std::move(entry));
    return name;
}

void MdnsResponder::withdraw(std::string_view name)
{
    std::erase_if(m_published, [&](Published const& entry) { return entry.name == name; });
}

void MdnsResponder::resolve(std::string_view name, std::function<void(std::optional<ak::String>)> done)
{
    // Here the callback runs before resolve() returns, so callers must be ready for an immediate
    // empty result.
    if (open().is_error() || m_queries.size() >= max_pending_queries) {
        done(std::nullopt);
        return;
    }
    auto query = std::make_shared<PendingQuery>();
    query->name = ak::String{name};
    query->done = std::move(done);
    query->timer = std::make_shared<StackTimer>();
    // The query owns the timer and the timer owns this lambda; a strong pointer in the capture
    // would keep all three alive in a cycle.
    std::weak_ptr<PendingQuery> weak = query;
    query->timer->start(resolve_timeout_ms, false, [this, weak] {
        // This strong reference keeps the query, its timer and its callback alive after the erase
        // drops the list's reference.
        auto pending = weak.lock();
        if (!pending)
            return;
        std::erase(m_queries, pending);
        pending->done(std::nullopt);
    });
    // Queued before the question goes out. It is sent once and a send failure is not reported, so
    // a lost question ends in the timeout.
    m_queries.push_back(query);
    MdnsMessage message;
    message.questions.push_back({query->name, dns_type_a, dns_class_in});
    send(message.serialize());
}

void MdnsResponder::send(ak::Vector<std::uint8_t> const& bytes)
{
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(mdns_port);
    inet_pton(AF_INET, mdns_group, &group.sin_addr);
    (void)sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr const*>(&group), sizeof(group));
}

void MdnsResponder::on_readable()
{
    std::array<std::uint8_t, 9000> buffer;
    while (true) {
        auto const received = recv(m_fd, buffer.data(), buffer.size(), 0);
        if (received < 0)
            return;
        handle({buffer.data(), static_cast<std::size_t>(received)});
    }
}

void MdnsResponder::handle(std::span<std::uint8_t const> bytes)
{
    auto parsed = MdnsMessage::parse(bytes);
    if (parsed.is_error()) {
        ++m_malformed;
        return;
    }
    auto const& message = parsed.value();
    // A message without the response bit is a question. All matches share one answer, sent to the
    // whole group; without a match nothing is sent.
    if (!(message.flags & dns_flag_response)) {
        MdnsMessage answer;
        answer.flags = dns_flag_response | dns_flag_authoritative;
        for (auto const& question : message.questions) {
            if (question.type != dns_type_a && question.type != dns_type_any)
                continue;
            for (auto const& entry : m_published) {
                if (equal_ignoring_ascii_case(entry.name, question.name))
                    answer.answers.push_back({entry.name, dns_type_a, dns_class_in | mdns_cache_flush, answer_ttl, ak::Vector<std::uint8_t>(entry.address.begin(), entry.address.end())});
            }
        }
        if (!answer.answers.empty())
            send(answer.serialize());
        return;
    }
    for (auto const& record : message.answers) {
        // The mask removes the cache-flush bit: 0x8001 becomes 1, the Internet class. The size
        // check guarantees the four bytes inet_ntop() reads.
        if (record.type != dns_type_a || (record.klass & 0x7FFF) != dns_class_in || record.data.size() != 4)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, record.data.data(), text, sizeof(text));
        // Iterates over a copy, since the erase below and callbacks that start new lookups both
        // change m_queries. Every query waiting for this name is completed.
        auto queries = m_queries;
        for (auto const& query : queries) {
            if (!equal_ignoring_ascii_case(query->name, record.name))
                continue;
            std::erase(m_queries, query);
            query->timer->cancel();
            query->done(ak::String{text});
        }
    }
}

}
