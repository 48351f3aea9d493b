/*
 * Hands descriptors across the boundary in either direction, keeping their order and leaving
 * exactly one owner for each.
 */
#include <LibIPC/Wire/Bridge.h>

namespace wire::bridge {

ak::Vector<OwnedFd> adopt_attachments(IpcAttachmentRecord const* records, std::size_t count)
{
    return adopt_attachments(records, records + count);
}

ak::Vector<OwnedFd> adopt_attachments(IpcAttachmentRecord const* begin, IpcAttachmentRecord const* end)
{
    ak::Vector<OwnedFd> fds;
    // Both pointers must belong to one array, with end not before begin.
    fds.reserve(static_cast<std::size_t>(end - begin));
    for (auto const* record = begin; record != end; ++record)
        fds.emplace_back(record->fd);
    return fds;
}

ak::Vector<IpcAttachmentRecord> attachments_from_fds(ak::Vector<OwnedFd> fds)
{
    ak::Vector<IpcAttachmentRecord> records;
    records.reserve(fds.size());
    for (auto& fd : fds)
        records.push_back({fd.release(), 0});
    return records;
}

std::int32_t send_message(IpcSendMessageCallback callback, std::uint8_t const* bytes, std::size_t length, ak::Vector<OwnedFd> fds)
{
    // The array of records lives only until the callback returns, while the descriptors named in
    // it stay open for their new owner.
    auto const records = attachments_from_fds(std::move(fds));
    return callback.function(callback.context, bytes, length, records.data(), records.size());
}

}
