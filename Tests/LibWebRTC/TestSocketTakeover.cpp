/*
 * Checks how the descriptor of the "ipc" entry is read from a SOCKET_TAKEOVER value and how the
 * variable is consumed from the environment. The first test hands literal values to the parser and
 * compares either the number or the exact error text. The second sets the variable for the whole
 * process, so each of its steps relies on the one before.
 */
#include "ServiceTestHelpers.h"
#include <LibWebRTC/Service/SocketTakeover.h>
#include <cstdlib>
#include <gtest/gtest.h>

// What the browser may write as the descriptor of the "ipc" entry; the
// entries' own rules are tried on the real service.
TEST(SocketTakeover, TheDescriptorIsA32BitDecimalThatIsNotNegative)
{
    struct Case {
        char const* value;
        int descriptor;
        // Null marks a case that must succeed. In the others the descriptor is not compared, so
        // their -1 is a filler.
        char const* error;
    };
    // Entry names are matched by case: "IPC:7;ipc:8" gives 8. Empty entries, as in ";;ipc:3", are
    // skipped.
    Case const cases[] = {
        {"ipc:0", 0, nullptr},
        {"ipc:-0", 0, nullptr},
        {"ipc:007", 7, nullptr},
        {"ipc:2147483647", 2147483647, nullptr},
        {"ipc:2147483648", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc:2147483648': out of the 32-bit range"},
        {"ipc:99999999999999999999", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc:99999999999999999999': out of the 32-bit range"},
        {"ipc:-1", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc:-1': a descriptor cannot be negative"},
        {"ipc:-2147483648", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc:-2147483648': a descriptor cannot be negative"},
        {"ipc:+-1", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc:+-1': not a decimal number"},
        {"ipc: 7", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc: 7': not a decimal number"},
        {"ipc:7 ", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc:7 ': not a decimal number"},
        {"ipc:-", -1, "invalid fd in SOCKET_TAKEOVER: 'ipc:-': no digits"},
        {"IPC:7;ipc:8", 8, nullptr},
        {";;ipc:3", 3, nullptr},
        {"", -1, "SOCKET_TAKEOVER has no ipc entry: ''"},
    };
    for (auto const& test_case : cases) {
        auto result = webrtc::parse_ipc_socket_takeover(test_case.value);
        if (test_case.error) {
            EXPECT_EQ(error_text_of(result), test_case.error) << test_case.value;
        } else {
            // ASSERT, because value() below needs a result without an error.
            ASSERT_FALSE(result.is_error()) << test_case.value << ": " << error_text_of(result);
            EXPECT_EQ(result.value(), test_case.descriptor) << test_case.value;
        }
    }
}

TEST(SocketTakeover, TheVariableIsGoneOnceTheDescriptorIsTaken)
{
    ::setenv("SOCKET_TAKEOVER", "x:1;ipc:7", 1);
    auto descriptor = webrtc::take_over_ipc_socket();
    ASSERT_FALSE(descriptor.is_error());
    EXPECT_EQ(descriptor.value(), 7);
    EXPECT_EQ(std::getenv("SOCKET_TAKEOVER"), nullptr);

    // The first call removed the variable, "x:1" included, so a second finds nothing.
    EXPECT_EQ(error_text_of(webrtc::take_over_ipc_socket()), "SOCKET_TAKEOVER is not set: not in the environment");
    ::setenv("SOCKET_TAKEOVER", "ipc:\xff", 1);
    // The byte FF occurs in no UTF-8 text.
    EXPECT_EQ(error_text_of(webrtc::take_over_ipc_socket()), "SOCKET_TAKEOVER is not set: not valid UTF-8");
    ::unsetenv("SOCKET_TAKEOVER");
}
