#pragma once

#include <AK/ErrorOr.h>
#include <AK/StringView.h>
#include <LibSandbox/SeccompProgram.h>

// The peer-connection service's sandbox: no file can be opened, and the
// system calls are those of its transport, its runtime and its threads; with
// the network, UDP sockets and netlink route sockets besides. Once applied it
// holds for the life of the process and for every thread started later.
namespace Tessaline {

// Must run while the process has a single thread. The Mach server name has no
// use on this platform.
ErrorOr<void> apply_service_sandbox(StringView mach_server_name, bool network_allowed);

// The program before installation adds its closing rules.
Sandbox::SeccompProgram service_syscall_program(bool network_allowed);

// The service's own rule groups. Each starts and ends with the system-call
// number loaded, as every group does.
// epoll, for the runtime's reactor.
void add_epoll_rules(Sandbox::SeccompProgram&);
// Netlink route sockets, raw or datagram, for the interface list; other
// netlink sockets fail with EPERM.
void add_netlink_rules(Sandbox::SeccompProgram&);
// The netlink rules, UDP sockets (other IPv4 and IPv6 sockets fail with
// EPERM), sending to an address, connecting, binding, the socket options of
// address reuse and broadcast, and joining multicast groups.
void add_network_rules(Sandbox::SeccompProgram&);

}
