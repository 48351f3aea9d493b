#pragma once

#include <cstdlib>
#include <sched.h>
#include <string>

// Moves the calling process into a network namespace of its own, before any
// thread starts: loopback, a veth pair 10.200.0.1/10.200.0.2 and a multicast
// route. Nothing leaves the machine. Returns the command that failed, or
// nothing.
inline std::string enter_private_network()
{
    if (unshare(CLONE_NEWNET) != 0)
        return "unshare(CLONE_NEWNET) (run as root)";
    char const* commands[] = {
        "ip link set lo up",
        "ip link add tw0 type veth peer name tw1",
        "ip addr add 10.200.0.1/24 dev tw0",
        "ip addr add 10.200.0.2/24 dev tw1",
        "ip link set tw0 up",
        "ip link set tw1 up",
        "ip route add 224.0.0.0/4 dev tw0",
    };
    for (auto const* command : commands) {
        if (std::system(command) != 0)
            return command;
    }
    return {};
}
