#include <AK/Format.h>
#include <AK/StringBuilder.h>
#include <LibSandbox/FileBroker.h>

namespace Sandbox {

// Keeps a misbehaving client from flooding the log and the broker's memory.
static constexpr size_t MAX_LOGGED_REFUSALS = 4096;

StringView FileBroker::access_kind_name(AccessKind kind)
{
    switch (kind) {
    case AccessKind::Metadata:
        return "metadata"sv;
    case AccessKind::Read:
        return "read"sv;
    case AccessKind::Write:
        return "write"sv;
    case AccessKind::EntryChange:
        return "entry change"sv;
    }
    VERIFY_NOT_REACHED();
}

// The path comes from the sandboxed process: its bytes must not reach a
// terminal as control sequences, nor forge further log lines.
static ByteString escaped_for_log(StringView path)
{
    StringBuilder builder;
    for (char character : path) {
        auto byte = static_cast<u8>(character);
        if (byte == '\\')
            builder.append("\\\\"sv);
        else if (byte < 0x20 || byte >= 0x7F)
            builder.append_formatted("\\x{:02x}", byte);
        else
            builder.append(character);
    }
    return builder.to_byte_string();
}

void FileBroker::log_refusal(StringView path, AccessKind kind)
{
    if (!m_debug || m_refusal_log_full)
        return;
    auto key = ByteString::formatted("{}:{}", static_cast<u32>(kind), path);
    if (m_logged_refusals.contains(key))
        return;
    if (m_logged_refusals.size() >= MAX_LOGGED_REFUSALS) {
        m_refusal_log_full = true;
        warnln("Sandbox refusal in {}: too many refusals, further refusals are not logged", m_client_name);
        return;
    }
    m_logged_refusals.set(move(key));
    warnln("Sandbox refusal in {}: {} access to {}", m_client_name, access_kind_name(kind), escaped_for_log(path));
}

}
