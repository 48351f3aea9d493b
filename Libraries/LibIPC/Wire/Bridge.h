#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/FFI/Attachment.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <cstddef>
#include <cstdint>

// Converts descriptors between the second half's owned descriptors and the
// attachment records that cross to the first half.
namespace wire::bridge {

// Takes ownership of each record's descriptor, in order. A record holding -1
// is a bug of its maker and panics.
ak::Vector<OwnedFd> adopt_attachments(IpcAttachmentRecord const* records, std::size_t count);
ak::Vector<OwnedFd> adopt_attachments(IpcAttachmentRecord const* begin, IpcAttachmentRecord const* end);

// The descriptors leave the list unclosed; the records' receiver owns them.
ak::Vector<IpcAttachmentRecord> attachments_from_fds(ak::Vector<OwnedFd> fds);

// Calls the callback once with the bytes and the records of the descriptors,
// whose ownership passes to it; returns what it returns.
std::int32_t send_message(IpcSendMessageCallback, std::uint8_t const* bytes, std::size_t length, ak::Vector<OwnedFd> fds);

}
