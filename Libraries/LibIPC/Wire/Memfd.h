#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Element.h>
#include <LibIPC/Wire/IoError.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <cstdint>
#include <span>

// Anonymous shared-memory files that carry payloads too large to send
// inline.
namespace wire::socket {

// A new close-on-exec file, empty or holding the bytes.
IoResult<OwnedFd> create_memfd();
IoResult<OwnedFd> create_payload_memfd(std::span<Byte const> bytes);

}

namespace wire {

// The first size bytes of the file, read at explicit offsets whatever its
// position. The file is closed in every case.
IoResult<ak::Vector<Byte>> read_payload_from_memfd(OwnedFd file, std::uint64_t size);

}
