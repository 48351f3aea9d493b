#pragma once

// How descriptors cross between the IPC library's halves: as arrays of
// 8-byte records. Whoever receives a record owns its descriptor.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct IpcAttachmentRecord {
    int32_t fd;
    // Written as zero, ignored on reading.
    uint32_t reserved;
};

// Sends one message: its bytes and its descriptors. The records live only
// for the call; the descriptors become the callee's.
typedef int32_t (*IpcSendMessageFunction)(void* context, uint8_t const* bytes, size_t length, struct IpcAttachmentRecord const* attachments, size_t attachment_count);

struct IpcSendMessageCallback {
    void* context;
    IpcSendMessageFunction function;
};

#ifdef __cplusplus
}

static_assert(sizeof(IpcAttachmentRecord) == 8);
#endif
