/*
 * Finds the socket descriptor that an environment variable hands to this process.
 * take_over_ipc_socket checks the variable's text, parse_ipc_socket_takeover walks its entries to
 * the first with the ipc prefix, and descriptor_fault turns the digits into a number or says why
 * it cannot. The variable is removed only after success, so a failed attempt leaves it in place.
 */
#include <LibWebRTC/Service/SocketTakeover.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace webrtc {

namespace {

    constexpr std::string_view ipc_prefix = "ipc:";

    ak::String quoted_in(std::string_view message, std::string_view value)
    {
        ak::String text{message};
        text += ": '";
        text += value;
        text += "'";
        return text;
    }

    // Why the text is not a descriptor, or nothing when it is one.
    std::string_view descriptor_fault(std::string_view text, int& descriptor)
    {
        bool const negative = text.starts_with('-');
        if (negative || text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty())
            return "no digits";
        // from_chars accepts a minus sign itself, so without this check "+-5" would get through as
        // a number.
        if (text.front() < '0' || text.front() > '9')
            return "not a decimal number";
        std::int64_t magnitude = 0;
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
        // The bound is one larger for a negative number: -2147483648 is in range and refused below
        // for its sign, while 2147483648 is out of range. "-0" passes both checks and gives
        // descriptor 0.
        if (error == std::errc::result_out_of_range || magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + negative)
            return "out of the 32-bit range";
        if (end != text.data() + text.size())
            return "not a decimal number";
        // -1 and the other negative numbers are numbers, but no descriptors.
        if (negative && magnitude > 0)
            return "a descriptor cannot be negative";
        descriptor = static_cast<int>(magnitude);
        return {};
    }

}

Result<int> parse_ipc_socket_takeover(std::string_view value)
{
    std::string_view rest = value;
    for (;;) {
        // With "a:3;ipc:7" the first round drops "a:3;" and the second returns 7. The last entry
        // has no separator, and substr then takes all that is left.
        auto const separator = rest.find(';');
        auto const piece = rest.substr(0, separator);
        if (piece.starts_with(ipc_prefix)) {
            int descriptor = -1;
            // A faulty ipc entry ends the search, even when a later one would parse.
            if (auto const fault = descriptor_fault(piece.substr(ipc_prefix.size()), descriptor); !fault.empty())
                return Error{fault}.with_context(quoted_in("invalid fd in SOCKET_TAKEOVER", value));
            return descriptor;
        }
        if (separator == std::string_view::npos)
            return Error{quoted_in("SOCKET_TAKEOVER has no ipc entry", value)};
        rest.remove_prefix(separator + 1);
    }
}

Result<int> take_over_ipc_socket()
{
    char const* value = std::getenv(socket_takeover_variable);
    if (!value)
        return Error{"not in the environment"}.with_context("SOCKET_TAKEOVER is not set");
    if (!is_valid_utf8(value))
        return Error{"not valid UTF-8"}.with_context("SOCKET_TAKEOVER is not set");
    int const descriptor = WIRE_TRY(parse_ipc_socket_takeover(value));
    ::unsetenv(socket_takeover_variable);
    return descriptor;
}

}
