#include "TextHelpers.h"
#include <LibCore/SocketTakeover.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using Entries = std::vector<std::pair<std::string, int>>;

static Entries parsed(std::string const& value)
{
    auto result = MUST(Core::parse_socket_takeover(view_of(value)));
    Entries entries;
    for (auto const& entry : result)
        entries.emplace_back(std::string(entry.name.characters_without_null_termination(), entry.name.length()), entry.fd);
    return entries;
}

TEST(SocketTakeover, ParsesWellFormedValues)
{
    struct Case {
        std::string value;
        Entries expected;
    };
    Case const cases[] = {
        {"ipc:3", {{"ipc", 3}}},
        {"ipc:3;control: 7;", {{"ipc", 3}, {"control", 7}}},
        {"a:1;;b: 2\t;", {{"a", 1}, {"b", 2}}},
        {";a:1;a:4", {{"a", 1}, {"a", 4}}},
        {"ipc::7", {{"ipc", 7}}},
        {"ipc:+7", {{"ipc", 7}}},
        {"ipc: 07", {{"ipc", 7}}},
        {" IPC:-1", {{" IPC", -1}}},
        {"ipc:2147483647", {{"ipc", 2147483647}}},
        {"", {}},
        {";;", {}},
    };
    for (auto const& [value, expected] : cases)
        EXPECT_EQ(parsed(value), expected) << value;
}

TEST(SocketTakeover, RefusesBrokenValues)
{
    std::string const broken[] = {
        "ipc",
        "ipc:",
        ":3",
        "ipc:3:4",
        "ipc:3; ",
        "ipc:three",
        "ipc:3x",
        "ipc:0x3",
        "ipc:2147483648",
        "ipc:+-3",
        "ipc:3;control",
    };
    for (auto const& value : broken)
        EXPECT_TRUE(Core::parse_socket_takeover(view_of(value)).is_error()) << value;
}
