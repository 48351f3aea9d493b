/*
 * Pins down what the service's sandbox permits, once as rules and once as behaviour. The first
 * tests collect the seccomp instructions each rule group emits and compare them with tables
 * written out by hand, with and without sandbox debugging. Later tests apply the whole sandbox in
 * a child process and try real system calls, a start with a second thread already running, and the
 * transport and runtime together. The table tests catch a changed instruction even where no probe
 * would notice, while the probes show the result of all the rules combined.
 */
#include "../LibSandbox/SeccompProbes.h"
#include <AK/ByteString.h>
#include <LibWebRTC/Runtime/Deadline.h>
#include <LibWebRTC/Runtime/OneShot.h>
#include <LibWebRTC/Runtime/Runtime.h>
#include <LibWebRTC/Service/TransportPair.h>
#include <Services/Tessaline/SandboxPolicy.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Tessaline;

namespace {

// An instruction as the tables write it.
struct Instruction {
    u16 code;
    // Both jump fields count the instructions to skip after this one, `jt` when the comparison
    // holds and `jf` when it does not; 0 goes on with the next. Inserting or removing a row
    // therefore means recounting each jump that crosses it.
    u8 jt;
    u8 jf;
    // The operand: the value to compare with, the offset to load from, the mask, or the answer to
    // return, depending on `code`.
    u32 k;

    bool operator==(Instruction const&) const = default;
};

// Loads a 32-bit word from the record seccomp gives the filter: offset 0 holds the system call
// number, and 16, 24 and 32 the low halves of the first three arguments on a little-endian
// machine.
constexpr u16 LOAD = 0x20;
constexpr u16 JUMP_IF_EQUAL = 0x15;
constexpr u16 AND = 0x54;
constexpr u16 RETURN = 0x06;
// In this and the next two values the upper 16 bits choose the action and the lower 16 are its
// data. 0x0005 makes the call fail with the errno in the data, here 1 for EPERM; 0x0003 raises
// SIGSYS and passes the data to its handler.
constexpr u32 ALLOW = 0x7FFF0000;
constexpr u32 EPERM_ANSWER = 0x00050001;
constexpr u32 EPERM_REPORTED = 0x00032001;

std::vector<Instruction> instructions_of(void (*add_rules)(Sandbox::SeccompProgram&))
{
    // Starting from an empty program leaves only the group's own instructions, so jumps and length
    // can be compared row by row.
    auto program = Sandbox::SeccompProgram::create_empty();
    add_rules(program);
    std::vector<Instruction> instructions;
    for (auto const& instruction : program.instructions())
        instructions.push_back({instruction.code, instruction.jt, instruction.jf, instruction.k});
    return instructions;
}

// Pairs of a comparison and an answer: a match falls into ALLOW, anything else skips one row to
// the next pair. The loaded call number is never overwritten, so this group needs no reload at its
// end.
std::vector<Instruction> epoll_table()
{
    return {
        {JUMP_IF_EQUAL, 0, 1, 291},
        {RETURN, 0, 0, ALLOW},
        {JUMP_IF_EQUAL, 0, 1, 233},
        {RETURN, 0, 0, ALLOW},
        {JUMP_IF_EQUAL, 0, 1, 232},
        {RETURN, 0, 0, ALLOW},
        {JUMP_IF_EQUAL, 0, 1, 281},
        {RETURN, 0, 0, ALLOW},
    };
}

// Another system call jumps 11 rows, past the end of the group. Another address family jumps 8
// rows to the last one, which reloads the call number because the next group compares it at once.
// Only a netlink socket of the wrong type or protocol reaches the refusal, so other families stay
// open for later rules to decide.
std::vector<Instruction> netlink_table(u32 refusal)
{
    // The mask clears SOCK_CLOEXEC and SOCK_NONBLOCK, which share the argument with the socket
    // type. SOCK_RAW | SOCK_CLOEXEC, 0x80003, becomes 3 and matches, skipping the comparison with
    // 2.
    return {
        {JUMP_IF_EQUAL, 0, 11, 41},
        {LOAD, 0, 0, 16},
        {JUMP_IF_EQUAL, 0, 8, 16},
        {LOAD, 0, 0, 24},
        {AND, 0, 0, 0xFFF7F7FF},
        {JUMP_IF_EQUAL, 1, 0, 3},
        {JUMP_IF_EQUAL, 0, 3, 2},
        {LOAD, 0, 0, 32},
        {JUMP_IF_EQUAL, 0, 1, 0},
        {RETURN, 0, 0, ALLOW},
        {RETURN, 0, 0, refusal},
        {LOAD, 0, 0, 0},
    };
}

// The network group begins with the whole netlink group, so a netlink socket is settled before the
// UDP rows look at the family.
std::vector<Instruction> network_table(u32 refusal)
{
    auto table = netlink_table(refusal);
    // The refusal appears only in the UDP socket rows: an IPv4 or IPv6 socket that is not UDP gets
    // it, so TCP fails on its type and UDP-Lite on its protocol. The socket option and interface
    // rows have no refusal of their own; an unlisted option or request reloads the call number and
    // goes on to whatever rules follow.
    std::vector<Instruction> const rest{
        // UDP sockets.
        {JUMP_IF_EQUAL, 0, 11, 41},
        {LOAD, 0, 0, 16},
        {JUMP_IF_EQUAL, 1, 0, 2},
        {JUMP_IF_EQUAL, 0, 8, 10},
        {LOAD, 0, 0, 24},
        {AND, 0, 0, 0xFFF7F7FF},
        {JUMP_IF_EQUAL, 0, 4, 2},
        {LOAD, 0, 0, 32},
        {JUMP_IF_EQUAL, 1, 0, 0},
        {JUMP_IF_EQUAL, 0, 1, 17},
        {RETURN, 0, 0, ALLOW},
        {RETURN, 0, 0, refusal},
        {LOAD, 0, 0, 0},
        // sendto, connect, bind.
        {JUMP_IF_EQUAL, 0, 1, 44},
        {RETURN, 0, 0, ALLOW},
        {JUMP_IF_EQUAL, 0, 1, 42},
        {RETURN, 0, 0, ALLOW},
        {JUMP_IF_EQUAL, 0, 1, 49},
        {RETURN, 0, 0, ALLOW},
        // Address reuse and broadcast.
        {JUMP_IF_EQUAL, 0, 8, 54},
        {LOAD, 0, 0, 24},
        {JUMP_IF_EQUAL, 0, 5, 1},
        {LOAD, 0, 0, 32},
        {JUMP_IF_EQUAL, 2, 0, 2},
        {JUMP_IF_EQUAL, 1, 0, 15},
        {JUMP_IF_EQUAL, 0, 1, 6},
        {RETURN, 0, 0, ALLOW},
        {LOAD, 0, 0, 0},
        // Multicast membership.
        {JUMP_IF_EQUAL, 0, 6, 54},
        {LOAD, 0, 0, 24},
        {JUMP_IF_EQUAL, 0, 3, 0},
        {LOAD, 0, 0, 32},
        {JUMP_IF_EQUAL, 0, 1, 35},
        {RETURN, 0, 0, ALLOW},
        {LOAD, 0, 0, 0},
        // Interface indexes, names and MTUs.
        {JUMP_IF_EQUAL, 0, 6, 16},
        {LOAD, 0, 0, 24},
        {JUMP_IF_EQUAL, 2, 0, 0x8933},
        {JUMP_IF_EQUAL, 1, 0, 0x8910},
        {JUMP_IF_EQUAL, 0, 1, 0x8921},
        {RETURN, 0, 0, ALLOW},
        {LOAD, 0, 0, 0},
    };
    table.insert(table.end(), rest.begin(), rest.end());
    return table;
}

}

TEST(TessalineSandboxPolicy, RuleGroupsAreTheServiceTables)
{
    ::unsetenv("TARNWICK_SANDBOX_DEBUG");
    // The epoll group only allows and has no refusal, so the debugging test below leaves it out.
    EXPECT_EQ(instructions_of(add_epoll_rules), epoll_table());
    EXPECT_EQ(instructions_of(add_netlink_rules), netlink_table(EPERM_ANSWER));
    EXPECT_EQ(instructions_of(add_network_rules), network_table(EPERM_ANSWER));
}

// In sandbox debugging the refusals trap, so that the handler reports them
// before it answers EPERM.
TEST(TessalineSandboxPolicy, DebuggingTurnsTheRefusalsIntoReportedTraps)
{
    ::setenv("TARNWICK_SANDBOX_DEBUG", "1", 1);
    // Both programs are built while the variable is set and compared after it is cleared, so a
    // failed comparison cannot leave debugging on for later tests.
    auto const netlink = instructions_of(add_netlink_rules);
    auto const network = instructions_of(add_network_rules);
    ::unsetenv("TARNWICK_SANDBOX_DEBUG");
    EXPECT_EQ(netlink, netlink_table(EPERM_REPORTED));
    EXPECT_EQ(network, network_table(EPERM_REPORTED));
}

namespace {

// Reports an error the way a system call does, -1 with errno set, for checks that find their
// failure by other means.
long failed_with(int error)
{
    errno = error;
    return -1;
}

// Only the sign of the result counts: the descriptor is already closed when its number is
// returned.
long socket_probe(int domain, int type, int protocol)
{
    int const fd = ::socket(domain, type, protocol);
    if (fd >= 0)
        ::close(fd);
    return fd;
}

// A UDP round trip on loopback: bind, connect, send to an address and on the
// connection, receive.
long udp_round_trip()
{
    // The two sockets use protocol 0 and IPPROTO_UDP, the two values the UDP rules accept.
    int const receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int const sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (receiver < 0 || sender < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so bind lets the kernel pick a free one and getsockname then fills it in
    // for the sender. The sendto must come before connect to exercise sending to an address on an
    // unconnected socket.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(receiver, reinterpret_cast<sockaddr*>(&address), length) < 0
        || ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) < 0
        || ::sendto(sender, "a", 1, 0, reinterpret_cast<sockaddr*>(&address), length) != 1
        || ::connect(sender, reinterpret_cast<sockaddr*>(&address), length) < 0
        || ::send(sender, "b", 1, 0) != 1)
        return -1;
    char received[2];
    if (::recv(receiver, received, 1, 0) != 1 || ::recv(receiver, received + 1, 1, 0) != 1)
        return -1;
    ::close(sender);
    ::close(receiver);
    // EBADMSG keeps wrong contents apart from a call the filter refused.
    return received[0] == 'a' && received[1] == 'b' ? 0 : failed_with(EBADMSG);
}

long socket_option(int level, int option)
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int fds[2];
    // Without the network, on a socket the sandbox lets the process make.
    int const target = fd >= 0 ? fd : (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0 ? fds[0] : -1);
    int const on = 1;
    // The fallback socket lets the option be tried even where UDP sockets are refused. EPERM then
    // comes from the filter and not from a missing descriptor.
    return ::setsockopt(target, level, option, &on, sizeof(on));
}

// Whether the filter let the call through; what the kernel then says of
// the group depends on the machine's routes.
long multicast_membership()
{
    // Without the network this is -1, and the probe still works: the filter judges setsockopt
    // before the kernel looks at the descriptor, so EPERM appears rather than EBADF.
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ip_mreq request{};
    request.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) < 0 && errno == EPERM)
        return -1;
    return 0;
}

// Whether the filter let it through: the kernel refuses an address on a
// connected stream socket in its own way.
long send_to_an_address()
{
    int fds[2];
    // A socket pair needs no network rule, so this probe reaches sendto in both network settings.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::sendto(fds[0], "a", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 && errno == EPERM)
        return -1;
    return 0;
}

long second_thread()
{
    pthread_t thread;
    // pthread_create returns its error instead of setting errno, hence the conversion.
    if (int error = pthread_create(
            &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
        error != 0)
        return failed_with(error);
    pthread_join(thread, nullptr);
    return 0;
}

// The names and their order are those of the lines in the expected outcomes below, so a new probe
// needs a line at the same place in every case.
Probes const network_probes{
    {"udp", [] { return socket_probe(AF_INET, SOCK_DGRAM, 0); }},
    {"udp-protocol", [] { return socket_probe(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP); }},
    {"udp6", [] { return socket_probe(AF_INET6, SOCK_DGRAM, IPPROTO_UDP); }},
    {"netlink-route-raw", [] { return socket_probe(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE); }},
    {"netlink-route-datagram", [] { return socket_probe(AF_NETLINK, SOCK_DGRAM, NETLINK_ROUTE); }},
    {"netlink-generic", [] { return socket_probe(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC); }},
    {"tcp", [] { return socket_probe(AF_INET, SOCK_STREAM, 0); }},
    {"udp-lite", [] { return socket_probe(AF_INET, SOCK_DGRAM, IPPROTO_UDPLITE); }},
    {"unix", [] { return socket_probe(AF_UNIX, SOCK_STREAM, 0); }},
    {"udp-round-trip", udp_round_trip},
    {"reuse-address", [] { return socket_option(SOL_SOCKET, SO_REUSEADDR); }},
    {"keep-alive", [] { return socket_option(SOL_SOCKET, SO_KEEPALIVE); }},
    {"multicast-membership", multicast_membership},
    {"send-to-an-address", send_to_an_address},
    {"open-own-status", [] { return static_cast<long>(::open("/proc/self/status", O_RDONLY | O_CLOEXEC)); }},
    {"open-system-file", [] { return static_cast<long>(::open("/etc/passwd", O_RDONLY | O_CLOEXEC)); }},
    {"epoll", [] { return static_cast<long>(::epoll_create1(EPOLL_CLOEXEC)); }},
    {"eventfd", [] { return static_cast<long>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }},
    {"unix-socketpair", [] { int fds[2]; return static_cast<long>(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)); }},
    {"thread", second_thread},
};

}

// Each case applies the sandbox in a child, since a seccomp filter cannot be taken off again and
// would otherwise bind the remaining cases and tests.
TEST(TessalineSandboxPolicy, WhatTheServiceMayDoWithAndWithoutTheNetwork)
{
    struct Case {
        bool network;
        char const* debug;
        char const* outcomes;
    };
    // With the network, TCP gets EPERM from the UDP rules while a Unix socket passes them and
    // meets EAFNOSUPPORT further on. Without it, every socket probe ends in EAFNOSUPPORT, and the
    // option and sendto probes in EPERM. Debugging changes how a refusal is delivered but not its
    // outcome, so the first and last lists are the same.
    Case const cases[] = {
        {true, "0",
            "udp=ok\nudp-protocol=ok\nudp6=ok\nnetlink-route-raw=ok\nnetlink-route-datagram=ok\nnetlink-generic=EPERM\ntcp=EPERM\n"
            "udp-lite=EPERM\nunix=EAFNOSUPPORT\nudp-round-trip=ok\nreuse-address=ok\nkeep-alive=EPERM\nmulticast-membership=ok\n"
            "send-to-an-address=ok\nopen-own-status=EACCES\nopen-system-file=EACCES\nepoll=ok\neventfd=ok\nunix-socketpair=ok\nthread=ok\n"},
        {false, "0",
            "udp=EAFNOSUPPORT\nudp-protocol=EAFNOSUPPORT\nudp6=EAFNOSUPPORT\nnetlink-route-raw=EAFNOSUPPORT\nnetlink-route-datagram=EAFNOSUPPORT\n"
            "netlink-generic=EAFNOSUPPORT\ntcp=EAFNOSUPPORT\nudp-lite=EAFNOSUPPORT\nunix=EAFNOSUPPORT\nudp-round-trip=EAFNOSUPPORT\n"
            "reuse-address=EPERM\nkeep-alive=EPERM\nmulticast-membership=EPERM\nsend-to-an-address=EPERM\nopen-own-status=EACCES\n"
            "open-system-file=EACCES\nepoll=ok\neventfd=ok\nunix-socketpair=ok\nthread=ok\n"},
        // The file system is then restricted through the file broker, which
        // binds sockets for the service.
        {true, "1",
            "udp=ok\nudp-protocol=ok\nudp6=ok\nnetlink-route-raw=ok\nnetlink-route-datagram=ok\nnetlink-generic=EPERM\ntcp=EPERM\n"
            "udp-lite=EPERM\nunix=EAFNOSUPPORT\nudp-round-trip=ok\nreuse-address=ok\nkeep-alive=EPERM\nmulticast-membership=ok\n"
            "send-to-an-address=ok\nopen-own-status=EACCES\nopen-system-file=EACCES\nepoll=ok\neventfd=ok\nunix-socketpair=ok\nthread=ok\n"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(std::string{test_case.network ? "network" : "no network"} + ", debug " + test_case.debug);
        auto const run = run_probes([&] {
            ::setenv("TARNWICK_SANDBOX_DEBUG", test_case.debug, 1);
            if (auto result = apply_service_sandbox("org.example.peer-connections"sv, test_case.network); result.is_error())
                _exit(3);
        },
            network_probes);
        EXPECT_EQ(run.outcomes, test_case.outcomes) << run.child.standard_error;
    }
}

// The file system can only be restricted while the process has one thread.
TEST(TessalineSandboxPolicy, ASecondThreadStopsTheSandbox)
{
    auto const child = TestSupport::run_in_child([] {
        int pipe_fds[2];
        if (::pipe(pipe_fds) < 0)
            _exit(2);
        pthread_t thread;
        pthread_create(
            &thread, nullptr, [](void* argument) -> void* {
                // The read blocks until the byte written below arrives, which keeps this thread
                // alive while the sandbox is applied. A thread that had already ended would leave
                // the process with one thread again, and nothing to refuse.
                char byte;
                (void)!::read(*static_cast<int*>(argument), &byte, 1);
                return nullptr;
            },
            &pipe_fds[0]);
        auto const result = apply_service_sandbox({}, true);
        auto const text = result.is_error() ? ByteString::formatted("{}", result.error()) : ByteString("applied");
        (void)!::write(STDOUT_FILENO, text.characters(), text.length());
        (void)!::write(pipe_fds[1], "x", 1);
        // The thread reads through a pointer into this function's `pipe_fds`, so it must have
        // ended before the function returns.
        pthread_join(thread, nullptr);
    });
    // The whole text is compared, so rewording the error means changing it here too.
    EXPECT_EQ(child.standard_output, "The file system must be restricted before the process starts a second thread");
}

// The transport and the runtime work inside the sandbox: threads that name
// themselves, descriptor passing, the epoll reactor with its eventfd, timers
// without a timerfd, and the blocking pool.
TEST(TessalineSandboxPolicy, TransportAndRuntimeWorkUnderTheSandbox)
{
    // Each setup step exits with its own status, 3 to 6, so the status checked at the end names
    // the step that failed.
    auto const child = TestSupport::run_in_child([] {
        if (apply_service_sandbox({}, true).is_error())
            _exit(3);
        // The runtime has to come after the sandbox, which refuses a process that already has a
        // second thread.
        auto runtime = webrtc::Runtime::try_create();
        if (runtime.is_error())
            _exit(4);
        auto transports = webrtc::create_transport_pair();
        if (transports.is_error())
            _exit(5);
        auto& [first, second] = transports.value();
        if (first->post_message(ak::Vector<wire::Byte>{20}, {}).is_error())
            _exit(6);
        auto const posted = second->receive();
        auto& workers = *runtime.value();
        auto [sender, receiver] = webrtc::make_one_shot<int>();
        // The sender is a parameter, not a capture: a coroutine keeps its parameters in its own
        // frame, while this temporary lambda and its captures would be gone before the sleep ends.
        workers.spawn([](webrtc::OneShotSender<int> sender) -> asio::awaitable<void> {
            co_await webrtc::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
            sender.send(1);
        }(std::move(sender)));
        // Capturing by reference works here because block_on holds this statement, and with it the
        // lambda, until the result is there.
        int const total = workers.block_on([&, &receiver = receiver]() -> asio::awaitable<int> {
            auto const from_worker = co_await receiver.receive();
            auto const from_pool = co_await workers.spawn_blocking([] { return 21; });
            // The sum is 1 from the timed worker, 21 from the blocking pool and 20 from the
            // transport. A part that fails adds 0, so a wrong total tells which: 41 lacks the
            // worker, 21 the pool, 22 the transport.
            co_return from_worker.value_or(0) + from_pool.value_or(0) + (posted ? posted->bytes.at(0) : 0);
        }());
        std::string const line = std::to_string(total) + "\n";
        (void)!::write(STDOUT_FILENO, line.data(), line.size());
    });
    EXPECT_EQ(child.exit_status, 0) << child.standard_error;
    EXPECT_EQ(child.standard_output, "42\n") << child.standard_error;
}
