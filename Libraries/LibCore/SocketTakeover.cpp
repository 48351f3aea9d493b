#include <AK/StringUtils.h>
#include <AK/Try.h>
#include <LibCore/SocketTakeover.h>

namespace Core {

ErrorOr<SocketTakeoverEntries> parse_socket_takeover(StringView value)
{
    SocketTakeoverEntries entries;
    for (auto entry : value.split_view(';')) {
        auto parts = entry.split_view(':');
        if (parts.size() != 2)
            return Error::from_string_literal("SOCKET_TAKEOVER entry is not a name and a descriptor"sv);
        auto fd = AK::StringUtils::parse_int<i32>(parts[1], TrimWhitespace::Yes);
        if (!fd.has_value())
            return Error::from_string_literal("SOCKET_TAKEOVER descriptor is not a 32-bit decimal number"sv);
        TRY(entries.try_append(SocketTakeoverEntry{parts[0], fd.value()}));
    }
    return entries;
}

}
