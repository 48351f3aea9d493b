/*
 * Checks how sockets handed over by a parent process are found through the SOCKET_TAKEOVER
 * variable, a list of name and descriptor pairs split by semicolons. The parser is tested directly
 * in this process. Lookups read the variable once and then keep a table for the life of the
 * process, so those tests set the variable in a forked child before the first lookup and send the
 * result back as printed text. The last test follows one socket from the variable through an event
 * loop to a failed write.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <ChildProcess.h>
#include <LibCore/EventLoop.h>
#include <LibCore/LocalSocket.h>
#include <LibCore/SocketTakeover.h>
#include <LibCore/System.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

using Entries = std::vector<std::pair<std::string, int>>;

static Entries parsed(std::string const& value)
{
    auto result = MUST(Core::parse_socket_takeover(view_of(value)));
    Entries entries;
    // The name is built from pointer and length because it carries no terminating null.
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
    // Empty entries are skipped, duplicates stay in order, and white space is accepted around the
    // number but kept in the name, as in " IPC". A second colon straight after the first is
    // tolerated, so "ipc::7" gives 7.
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
    // An entry of just a blank is broken, unlike an empty one. The value 2147483648 is one more
    // than a 32-bit signed descriptor can hold.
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

// The take-over table is read once per process, so every case runs in a
// child of its own. The body's result is what the child printed.
static std::string in_child_with_takeover(char const* value, std::function<std::string()> const& body)
{
    auto outcome = TestSupport::run_in_child([&] {
        // A null value stands for an unset variable, which differs from an empty one. Unsetting it
        // also shields the child from whatever the test runner had in its environment.
        if (value)
            ::setenv("SOCKET_TAKEOVER", value, 1);
        else
            ::unsetenv("SOCKET_TAKEOVER");
        std::fputs(body().c_str(), stdout);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    return outcome.standard_output;
}

static std::string fd_or_error(StringView name)
{
    auto fd = Core::take_over_socket_fd(name);
    return fd.is_error() ? error_text(fd) : std::to_string(fd.value());
}

TEST(SocketTakeover, TableIsReadOnceAndTheVariableRemoved)
{
    auto output = in_child_with_takeover("ipc:5", [] {
        auto first = fd_or_error("ipc"sv);
        bool const removed = ::getenv("SOCKET_TAKEOVER") == nullptr;
        ::setenv("SOCKET_TAKEOVER", "ipc:9", 1);
        // The variable now says 9, but the second lookup answers from the table made by the first,
        // so 5 comes back again.
        return first + " " + (removed ? "removed" : "kept") + " " + fd_or_error("ipc"sv);
    });
    EXPECT_EQ(output, "5 removed 5");
}

TEST(SocketTakeover, LooksUpNamesExactly)
{
    struct Case {
        char const* value;
        char const* name;
        std::string expected;
    };
    // With duplicates the last entry wins, so "a:1;a:4" gives 4 and counts as a single socket,
    // which lets the empty name find it. One broken entry fails the lookup of a sound one too.
    Case const cases[] = {
        {"a:1;;b: 2\t;", "b", "2"},
        {"a:1;a:4", "a", "4"},
        {"a:1;a:4", "", "4"},
        {"ipc:3", "IPC", "Non-existent socket requested"},
        {"ipc:3", " ipc", "Non-existent socket requested"},
        {"", "ipc", "Non-existent socket requested"},
        {nullptr, "ipc", "Non-existent socket requested"},
        {"ipc:3;control", "ipc", "SOCKET_TAKEOVER entry is not a name and a descriptor"},
        {"ipc:3;control:x", "ipc", "SOCKET_TAKEOVER descriptor is not a 32-bit decimal number"},
    };
    for (auto const& [value, name, expected] : cases) {
        auto output = in_child_with_takeover(value, [name = name] {
            auto result = fd_or_error(StringView::from_c_string(name));
            // The variable has to be gone after failed lookups as well, so a leftover replaces the
            // result and breaks the comparison.
            return ::getenv("SOCKET_TAKEOVER") ? "still set" : result;
        });
        EXPECT_EQ(output, expected) << (value ? value : "(unset)") << " / " << name;
    }
}

TEST(SocketTakeover, EmptyNameNeedsExactlyOneSocket)
{
    // Two different names leave the empty name ambiguous. That counts as a programming error and
    // stops the process instead of returning an error.
    auto outcome = TestSupport::run_in_child([] {
        ::setenv("SOCKET_TAKEOVER", "a:1;b:2", 1);
        (void)Core::take_over_socket_fd(""sv);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: table.sockets.size() == 1 at Libraries/LibCore/SocketTakeover.cpp:"), std::string::npos) << outcome.standard_error;
}

TEST(SocketTakeover, OnlySocketsAreTakenOver)
{
    TemporaryDirectory directory;
    directory.write("file", "x");
    int const pipe_fd = MUST(Core::System::pipe2(0))[0];
    int const file_fd = ::open(directory.file("file").c_str(), O_RDONLY);
    // The forked child inherits the pipe and the file under the same numbers, so both are open
    // there but are not sockets. The number 999 is meant to be no open descriptor at all.
    for (int fd : {pipe_fd, file_fd, 999}) {
        auto value = "ipc:" + std::to_string(fd);
        auto output = in_child_with_takeover(value.c_str(), [] {
            return error_text(Core::take_over_socket("ipc"sv));
        });
        EXPECT_EQ(output, "The fd or handle we got from Veltrane is not a socket") << fd;
    }
}

TEST(SocketTakeover, TakenOverSocketIsReadyForService)
{
    auto output = in_child_with_takeover(nullptr, [] {
        int fds[2];
        // The pair is made inside the child because its descriptor number has to be in the
        // variable before the first lookup, which is why the helper is called with null.
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        ::setenv("SOCKET_TAKEOVER", ("ipc:" + std::to_string(fds[0])).c_str(), 1);
        Core::EventLoop loop;
        auto socket = MUST(Core::take_over_socket("ipc"sv));
        // The flag is read from the original number, so this shows that the descriptor itself was
        // changed.
        std::string report = ::fcntl(fds[0], F_GETFD) == FD_CLOEXEC ? "cloexec" : "inherited";

        int activations = 0;
        socket->on_ready_to_read = [&] { ++activations; };
        u8 const byte = 'x';
        MUST(Core::System::write(fds[1], {&byte, 1}));
        // The byte is already waiting in the socket, so one pump without waiting is enough to get
        // exactly one notification.
        loop.pump(Core::EventLoop::PumpMode::DontWaitForEvents);
        report += " notified=" + std::to_string(activations);

        // A descriptor can be claimed once. The second request fails even though the first socket
        // is still open.
        report += " again: " + error_text(Core::take_over_socket("ipc"sv));

        // Without MSG_NOSIGNAL this write would end the process by SIGPIPE.
        ::close(fds[1]);
        report += " write: " + error_text(socket->write_some(bytes_of("y")));
        return report;
    });
    EXPECT_EQ(output, "cloexec notified=1 again: Socket was already taken over write: send: Broken pipe (errno=32)");
}
