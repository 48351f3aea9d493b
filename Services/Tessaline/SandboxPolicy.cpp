/*
 * Builds the service's seccomp program as one run of BPF instructions and puts the process under
 * it. The two numbers after a comparison say how many instructions to skip when it holds and when
 * it fails, so a line added or removed within a group means recounting its jumps. A rule that
 * returns an answer settles the call; otherwise control falls to the next group, which needs the
 * call number loaded again.
 */
#include <AK/Try.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/ProcessPreparation.h>
#include <LibSandbox/SeccompFilter.h>
#include <Services/Tessaline/SandboxPolicy.h>
#include <cerrno>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace Tessaline {

using namespace Sandbox::BPF;

namespace {

    // Sockets of these types with SOCK_CLOEXEC or SOCK_NONBLOCK are alike.
    constexpr u32 SOCKET_TYPE_MASK = ~static_cast<u32>(SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The two flags are 0x80000 and 0x800; a platform that numbers them otherwise stops building
    // here.
    static_assert(SOCKET_TYPE_MASK == 0xFFF7F7FF);

    constexpr u32 ADDRESS_REUSE_AND_BROADCAST[] = {SO_REUSEADDR, SO_REUSEPORT, SO_BROADCAST};

    void allow_call(Sandbox::SeccompProgram& program, u32 syscall_number)
    {
        program.append(jump_if_equal(syscall_number, 0, 1));
        program.append(allow());
    }

    sock_filter refuse_with_eperm()
    {
        return return_answer(Sandbox::refusal_answer(EPERM));
    }

}

void add_epoll_rules(Sandbox::SeccompProgram& program)
{
    for (u32 syscall_number : {__NR_epoll_create1, __NR_epoll_ctl, __NR_epoll_wait, __NR_epoll_pwait})
        allow_call(program, syscall_number);
}

void add_netlink_rules(Sandbox::SeccompProgram& program)
{
    // Another call skips all 11 instructions that follow, the reload included, since its number is
    // still loaded.
    program.append(jump_if_equal(__NR_socket, 0, 11));
    program.append(load_argument(0));
    // Another address family skips 8 to the reload and is left to later rules, so this group
    // refuses netlink sockets alone.
    program.append(jump_if_equal(AF_NETLINK, 0, 8));
    program.append(load_argument(1));
    program.append(mask(SOCKET_TYPE_MASK));
    // Raw skips the datagram test; a type that is neither skips 3, over the protocol check and the
    // allow, to the refusal.
    program.append(jump_if_equal(SOCK_RAW, 1, 0));
    program.append(jump_if_equal(SOCK_DGRAM, 0, 3));
    program.append(load_argument(2));
    program.append(jump_if_equal(NETLINK_ROUTE, 0, 1));
    program.append(allow());
    program.append(refuse_with_eperm());
    program.append(load_number());
}

void add_network_rules(Sandbox::SeccompProgram& program)
{
    add_netlink_rules(program);

    // UDP over IPv4 and IPv6, with the protocol given or left to the type.
    program.append(jump_if_equal(__NR_socket, 0, 11));
    program.append(load_argument(0));
    program.append(jump_if_equal(AF_INET, 1, 0));
    program.append(jump_if_equal(AF_INET6, 0, 8));
    program.append(load_argument(1));
    program.append(mask(SOCKET_TYPE_MASK));
    program.append(jump_if_equal(SOCK_DGRAM, 0, 4));
    program.append(load_argument(2));
    // Protocol 0 skips the UDP test and lands on the allow.
    program.append(jump_if_equal(0, 1, 0));
    program.append(jump_if_equal(IPPROTO_UDP, 0, 1));
    program.append(allow());
    program.append(refuse_with_eperm());
    program.append(load_number());

    allow_call(program, __NR_sendto);
    allow_call(program, __NR_connect);
    // Binds reach the file broker where one runs.
    program.allow_bind();
    program.allow_syscall_with_argument_in(__NR_setsockopt, SOL_SOCKET, ADDRESS_REUSE_AND_BROADCAST);

    program.append(jump_if_equal(__NR_setsockopt, 0, 6));
    program.append(load_argument(1));
    program.append(jump_if_equal(IPPROTO_IP, 0, 3));
    program.append(load_argument(2));
    program.append(jump_if_equal(IP_ADD_MEMBERSHIP, 0, 1));
    program.append(allow());
    program.append(load_number());

    // Interface indexes, names and MTUs, which candidate gathering reads;
    // a refusal here would end the service as it gathers.
    program.append(jump_if_equal(__NR_ioctl, 0, 6));
    program.append(load_argument(1));
    // A match skips 2, 1 or 0 instructions to the shared allow; with no match the last test skips
    // to the reload.
    program.append(jump_if_equal(SIOCGIFINDEX, 2, 0));
    program.append(jump_if_equal(SIOCGIFNAME, 1, 0));
    program.append(jump_if_equal(SIOCGIFMTU, 0, 1));
    program.append(allow());
    program.append(load_number());
}

Sandbox::SeccompProgram service_syscall_program(bool network_allowed)
{
    auto program = Sandbox::SeccompProgram::create_empty();
    for (auto instruction : Sandbox::SeccompProgram::PROLOGUE)
        program.append(instruction);
    program.allow_read_only_open();
    program.allow_file_metadata();
    program.allow_descriptor_io();
    program.allow_socket_io();
    add_epoll_rules(program);
    program.allow_unix_socketpair();
    if (network_allowed)
        add_network_rules(program);
    program.allow_basic_process();
    return program;
}

ErrorOr<void> apply_service_sandbox(StringView, bool network_allowed)
{
    // The kernel takes a filter from an unprivileged process only once this is set. It cannot be
    // undone, so a later failure leaves it in force.
    TRY(Sandbox::set_no_new_privileges());
    TRY(Sandbox::limit_allocator_arenas());
    TRY(Sandbox::restrict_file_system(nullptr, 0));
    auto program = service_syscall_program(network_allowed);
    // Comes last, as each system call made afterwards has to pass the filter.
    return Sandbox::install_seccomp_filter(program);
}

}
