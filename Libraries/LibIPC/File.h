#pragma once

#include <LibIPC/OwnedDescriptor.h>

namespace IPC {

// A message field that carries a descriptor.
class File final : public OwnedDescriptor {
public:
    File() = default;
    static File adopt_fd(int fd) { return File{fd}; }

private:
    using OwnedDescriptor::OwnedDescriptor;
};

}
