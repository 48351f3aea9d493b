/*
 * Hands out sockets that the process inherited as open descriptors, named in one environment
 * variable. The first lookup parses the variable into a process-wide table and unsets it; later
 * lookups answer from that table, or with the stored error if filling it failed. Asking for a
 * descriptor changes nothing, while taking a socket over marks its entry.
 */
#include <AK/StringUtils.h>
#include <AK/Try.h>
#include <LibCore/LocalSocket.h>
#include <LibCore/SocketTakeover.h>
#include <LibCore/System.h>

namespace Core {

ErrorOr<SocketTakeoverEntries> parse_socket_takeover(StringView value)
{
    SocketTakeoverEntries entries;
    for (auto entry : value.split_view(';')) {
        auto parts = entry.split_view(':');
        // "web:3;log:4" yields two entries. "web:" has one part and "web:3:4" has three, so either
        // makes the whole value fail.
        if (parts.size() != 2)
            return Error::from_string_literal("SOCKET_TAKEOVER entry is not a name and a descriptor"sv);
        auto fd = AK::StringUtils::parse_int<i32>(parts[1], TrimWhitespace::Yes);
        if (!fd.has_value())
            return Error::from_string_literal("SOCKET_TAKEOVER descriptor is not a 32-bit decimal number"sv);
        TRY(entries.try_append(SocketTakeoverEntry{parts[0], fd.value()}));
    }
    return entries;
}

namespace {

    struct InheritedSocket {
        StringView name;
        int fd{-1};
        bool taken_over{false};
    };

    // Filled once, on the main thread during start-up, before other threads
    // could look at it.
    struct TakeoverTable {
        ErrorOr<void> fill_from(StringView value)
        {
            if (value.is_empty())
                return {};
            // Copied before parsing, because the parsed names are views into this text. It must
            // not grow afterwards, as that could move the bytes they point to.
            TRY(text.try_append(value.characters_without_null_termination(), value.length()));
            auto entries = TRY(parse_socket_takeover({text.data(), text.size()}));
            for (auto const& entry : entries) {
                // Names stay unique in the table: "web:3;web:5" leaves one socket with descriptor
                // 5, which an empty name can then find.
                if (auto* existing = find(entry.name)) {
                    existing->fd = entry.fd;
                    continue;
                }
                TRY(sockets.try_append(InheritedSocket{entry.name, entry.fd}));
            }
            return {};
        }

        InheritedSocket* find(StringView name)
        {
            for (auto& socket : sockets) {
                if (socket.name == name)
                    return &socket;
            }
            return nullptr;
        }

        bool was_read{false};
        // A value the launcher broke hands out no socket at all.
        Optional<Error> error;
        // The names point into this copy of the variable's value.
        Vector<char> text;
        Vector<InheritedSocket> sockets;
    };

}

static TakeoverTable& takeover_table()
{
    static TakeoverTable table;
    if (table.was_read)
        return table;
    // Set before the attempt, so that a failure is remembered and not tried again.
    table.was_read = true;
    if (auto value = System::getenv("SOCKET_TAKEOVER"sv); value.has_value()) {
        if (auto filled = table.fill_from(value.value()); filled.is_error()) {
            table.error = filled.release_error();
            // An append that fails midway leaves earlier entries behind; they go as well.
            table.sockets.clear();
        }
        MUST(System::unsetenv("SOCKET_TAKEOVER"sv));
    }
    return table;
}

static ErrorOr<InheritedSocket*> find_inherited_socket(StringView name)
{
    auto& table = takeover_table();
    if (table.error.has_value())
        return table.error.value();
    if (name.is_empty()) {
        // An empty name is the caller's promise that exactly one socket was inherited; with none
        // or several the process stops here.
        VERIFY(table.sockets.size() == 1);
        // The pointer stays valid after the return because the list does not change once the table
        // is filled.
        return &table.sockets.first();
    }
    auto* socket = table.find(name);
    if (!socket)
        return Error::from_string_literal("Non-existent socket requested"sv);
    return socket;
}

ErrorOr<int> take_over_socket_fd(StringView name)
{
    // The taken_over mark is neither checked nor set, so this works repeatedly, also after a
    // takeover.
    return TRY(find_inherited_socket(name))->fd;
}

ErrorOr<NonnullOwnPtr<LocalSocket>> take_over_socket(StringView name)
{
    auto* inherited = TRY(find_inherited_socket(name));
    // Two owners would close the descriptor twice, the second time perhaps
    // closing someone else's.
    if (inherited->taken_over)
        return Error::from_string_literal("Socket was already taken over"sv);
    if (!System::is_socket(inherited->fd))
        return Error::from_string_literal("The fd or handle we got from Veltrane is not a socket"sv);
    auto socket = TRY(LocalSocket::adopt_fd(inherited->fd, LocalSocket::PreventSIGPIPE::Yes));
    // Marked once the adoption has succeeded: earlier failures leave the entry available, but if
    // the next step fails, the socket object already owns the descriptor and it must not be
    // adopted again.
    inherited->taken_over = true;
    TRY(socket->set_close_on_exec(true));
    return socket;
}

}
