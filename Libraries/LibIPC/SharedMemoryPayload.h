#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Span.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/ReceivedMessageBytes.h>

namespace IPC {

// A close-on-exec shared-memory file of exactly the payload's size, holding
// the payload, sealed so that its size never changes.
ErrorOr<Attachment> create_shared_memory_payload(ReadonlyBytes payload);

// Copies the first size bytes of a peer's shared-memory file. The file is
// read, never mapped, so that a peer that shrinks it later cannot fault us.
ErrorOr<NonnullRefPtr<ReceivedMessageBytes>> read_shared_memory_payload(int fd, size_t size);

}
