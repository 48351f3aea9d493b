#pragma once

#include <LibIPC/OwnedDescriptor.h>

namespace IPC {

// One descriptor travelling beside a message's bytes.
class Attachment final : public OwnedDescriptor {
public:
    Attachment() = default;
    static Attachment from_fd(int fd) { return Attachment{fd}; }

private:
    using OwnedDescriptor::OwnedDescriptor;
};

}
