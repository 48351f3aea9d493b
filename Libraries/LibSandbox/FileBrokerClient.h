#pragma once

#include <AK/Types.h>
#include <LibSandbox/FileBrokerMessages.h>
#include <cstddef>
#include <signal.h>
#include <ucontext.h>

// The sandboxed process's side of the file broker. Everything here runs
// inside the SIGSYS handler, possibly on several threads at once: only system
// calls and stack memory, no locks, no allocation, and the caller's memory is
// read and written only through the kernel.

namespace Sandbox {

// Performs a file call that the client filter trapped, through the broker.
// Answers what the kernel would have: a descriptor, 0, a count of bytes, or a
// negated errno. The SIGSYS handler stores the result and keeps the caller's
// errno.
i64 forward_file_call(siginfo_t*, ucontext_t*);

// Builds, sends and interprets one request. The paths are the caller's
// pointers; the second may be null. AT_FDCWD stands for no directory.
i64 request_file_broker(FileBrokerRequestKind, int directory, char const* path, int second_directory, char const* second_path,
    u32 value1, u32 value2, FileBrokerReply&);

// Sends a finished request with its directory descriptors and interprets the
// reply: for Open the received descriptor, else 0, or a negated errno.
i64 send_file_broker_request(FileBrokerRequest const&, int const* descriptors, size_t descriptor_count, FileBrokerReply&);

// One round trip over a fresh reply channel, so that concurrent callers each
// get their own reply. Returns the reply's size (0 when the broker dropped
// the request) or a negated errno; a descriptor that came with the reply is
// stored in received, else -1.
i64 exchange_with_file_broker(int broker_socket, FileBrokerRequest const&, int const* descriptors, size_t descriptor_count,
    FileBrokerReply&, int& received);

}
