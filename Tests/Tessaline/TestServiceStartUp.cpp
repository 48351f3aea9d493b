#include "ServiceProcess.h"
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

using namespace TessalineTest;
using TestSupport::EnvironmentSetting;

namespace {

// Serves the browser's socket, and ends with status 0 once the browser
// closes it.
void expect_serves_until_closed(ServiceProcess& service)
{
    EXPECT_TRUE(service.answers_a_truncated_init_transport()) << service.standard_error();
    service.close_control_socket();
    service.expect_exit();
}

EnvironmentSetting const INFO_LOG{"TARNWICK_WEBRTC_LOG", "info"};

}

TEST(TessalineStartUp, HelpListsTheFiveOptionsInOrder)
{
    ServiceProcess service{{"--help"}};
    service.expect_exit();
    auto const usage = service.standard_output();
    auto position = usage.find("Options:");
    ASSERT_NE(position, std::string::npos) << usage;
    for (auto const* option : {"--help", "--version", "--crash-report-fd\033[0m fd\tDescriptor for anonymous crash diagnostics",
             "--mach-server-name\033[0m mach_server_name\tMach server name", "--wait-for-debugger\033[0m\tWait for debugger",
             "--disable-sandbox\033[0m\tDisable process sandboxing", "--disable-network\033[0m\tDisable network access, as when a proxy is configured"}) {
        position = usage.find(option, position);
        EXPECT_NE(position, std::string::npos) << option << "\n"
                                               << usage;
    }
}

TEST(TessalineStartUp, ABadOptionPrintsTheUsageAndFails)
{
    ServiceProcess service{{"--bogus"}};
    service.expect_exit(1);
    EXPECT_EQ(service.standard_output(), "");
    EXPECT_NE(service.standard_error().find("--bogus"), std::string::npos) << service.standard_error();
    EXPECT_NE(service.standard_error().find("Usage:"), std::string::npos) << service.standard_error();
}

// The "ipc" entry of SOCKET_TAKEOVER names the browser's socket; a value
// that names none ends start-up with the reason after "Tessaline: ".
TEST(TessalineStartUp, TakesTheFirstIpcEntryOfSocketTakeover)
{
    struct Case {
        std::optional<std::string> value;
        // Where the service's end of the socket is.
        int descriptor;
        // Empty when the service serves the socket.
        std::string error;
    };
    Case const cases[] = {
        {"x:1;ipc:7", 7, ""},
        {"ipc:7;ipc:9", 7, ""},
        {"ipc:+7", 7, ""},
        {"ipc:", 7, "invalid fd in SOCKET_TAKEOVER: 'ipc:': "},
        {"ipc:+", 7, "invalid fd in SOCKET_TAKEOVER: 'ipc:+': "},
        {"ipc:7x;ipc:8", 8, "invalid fd in SOCKET_TAKEOVER: 'ipc:7x;ipc:8': "},
        {"ipc", 7, "SOCKET_TAKEOVER has no ipc entry: 'ipc'\n"},
        {std::nullopt, 7, "SOCKET_TAKEOVER is not set"},
        // Once stopped by an assertion; now a start-up error like any other.
        {"ipc:-1", 7, "invalid fd in SOCKET_TAKEOVER: 'ipc:-1': "},
        // Not the service's socket: no descriptor 9 is open there.
        {"ipc:9", 7, "Bad file descriptor\n"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.value.value_or("(unset)"));
        ServiceProcess service{{}, {{"SOCKET_TAKEOVER", test_case.value}}, test_case.descriptor};
        if (test_case.error.empty()) {
            expect_serves_until_closed(service);
            continue;
        }
        service.expect_exit(1);
        EXPECT_NE(service.standard_error().find("Tessaline: " + test_case.error), std::string::npos) << service.standard_error();
    }
}

// A descriptor that is no connected stream socket is refused at start-up
// rather than taken for a browser that went away or never speaks.
TEST(TessalineStartUp, RefusesAnIpcDescriptorThatIsNoConnectedStreamSocket)
{
    struct Case {
        char const* name;
        // Inherited by the service: not closed on exec.
        std::function<int()> open;
    };
    Case const cases[] = {
        {"regular file", [] { return ::open("/tmp", O_TMPFILE | O_RDWR, 0600); }},
        {"pipe", [] {
             int ends[2];
             if (::pipe(ends) != 0)
                 return -1;
             ::close(ends[1]);
             return ends[0];
         }},
        {"UDP socket", [] { return ::socket(AF_INET, SOCK_DGRAM, 0); }},
        {"unconnected stream socket", [] { return ::socket(AF_UNIX, SOCK_STREAM, 0); }},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        int const descriptor = test_case.open();
        ASSERT_GE(descriptor, 0);
        ServiceProcess service{{}, {{"SOCKET_TAKEOVER", "ipc:" + std::to_string(descriptor)}}};
        ::close(descriptor);
        service.expect_exit(1, std::chrono::seconds(10));
        EXPECT_NE(service.standard_error().find("Tessaline: the descriptor is not a connected stream socket\n"), std::string::npos) << service.standard_error();
    }
}

// Every way the browser may start the service: sandboxed or not, with the
// network or without, with the sandbox's file broker in debugging, and with
// options it only accepts.
TEST(TessalineStartUp, RunsUntilTheBrowserClosesItsSocket)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<EnvironmentSetting> environment;
        std::string also_logged;
    };
    Case const cases[] = {
        {{}, {}, ""},
        {{"--disable-network"}, {}, ""},
        {{"--disable-sandbox"}, {}, ""},
        {{"--disable-sandbox", "--disable-network"}, {}, ""},
        {{}, {{"TARNWICK_SANDBOX_DEBUG", "1"}}, ""},
        {{"--mach-server-name=org.example.peer-connections", "--crash-report-fd=-1"}, {}, ""},
        {{"--crash-report-fd=1000"}, {}, "Could not install crash report handler: "},
    };
    for (auto const& test_case : cases) {
        std::string options;
        for (auto const& option : test_case.options)
            options += option + " ";
        SCOPED_TRACE(options + (test_case.environment.empty() ? "" : test_case.environment.front().name));
        auto environment = test_case.environment;
        environment.push_back(INFO_LOG);
        ServiceProcess service{test_case.options, environment};
        expect_serves_until_closed(service);
        auto const log = service.standard_error();
        EXPECT_TRUE(std::regex_search(log, std::regex{R"(INFO  tarnwick_webrtc::service\] peer disconnected\n)"})) << log;
        EXPECT_NE(log.find(test_case.also_logged), std::string::npos) << log;
    }
}

TEST(TessalineStartUp, TheRunningLineShowsOnlyWhenTheFilterAsksForInfo)
{
    struct Case {
        std::optional<std::string> filter;
        bool shown;
    };
    Case const cases[] = {
        {std::nullopt, false},
        {"warn", false},
        {"info", true},
        {"error,tessaline_service=info", true},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.filter.value_or("(unset)"));
        ServiceProcess service{{}, {{"TARNWICK_WEBRTC_LOG", test_case.filter}}};
        expect_serves_until_closed(service);
        bool const shown = std::regex_search(service.standard_error(), std::regex{R"(^\[[0-9T:.Z-]+ INFO  tessaline_service\] Tessaline running\n)"});
        EXPECT_EQ(shown, test_case.shown) << service.standard_error();
    }
}
