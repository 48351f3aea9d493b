#pragma once

#include <AK/ErrorOr.h>
#include <AK/StringView.h>
#include <AK/Vector.h>

namespace Core {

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

}
