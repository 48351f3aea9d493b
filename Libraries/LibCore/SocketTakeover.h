#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/StringView.h>
#include <AK/Vector.h>

namespace Core {

class LocalSocket;

// One inherited socket named in SOCKET_TAKEOVER; the name points into the
// parsed text.
struct SocketTakeoverEntry {
    StringView name;
    int fd{-1};
};

// A launcher hands over one or two sockets.
using SocketTakeoverEntries = Vector<SocketTakeoverEntry, 2>;

// Reads a SOCKET_TAKEOVER value: "name:fd" entries joined by ";". Empty
// entries and empty parts are skipped; every entry must then be exactly a
// name and a decimal 32-bit descriptor (surrounding whitespace allowed).
// Entries come back in order, repeats included.
ErrorOr<SocketTakeoverEntries> parse_socket_takeover(StringView value);

// The descriptor of an inherited socket. The first call of the process reads
// SOCKET_TAKEOVER and removes it from the environment, so that processes
// started later do not inherit it; a later entry of the same name wins. An
// empty name asks for the only socket there is.
ErrorOr<int> take_over_socket_fd(StringView name);

// Owns the inherited socket from now on: close-on-exec, with MSG_NOSIGNAL
// and an enabled read notifier. Each socket can be taken over once.
ErrorOr<NonnullOwnPtr<LocalSocket>> take_over_socket(StringView name);

}
