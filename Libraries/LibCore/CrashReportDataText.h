#pragma once

#include <AK/CrashHooks.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <LibCore/CrashReportDataLayout.h>

// The texts of a crash report, built in place into the report's records. All
// of it runs at crash time: no allocation, no locks, bounded copies only.
namespace Core::CrashReportText {

// Appends to a record's text field, at most MAX_TEXT_BYTES, each byte outside
// printable ASCII as '?' so that a report never carries control bytes.
class BoundedText {
public:
    explicit BoundedText(char* buffer)
        : m_buffer(buffer)
    {
    }

    void append(StringView);
    void append_decimal(u32);

    u32 length() const { return m_length; }
    bool dropped_bytes() const { return m_dropped_bytes; }

private:
    void append(char);

    char* m_buffer;
    u32 m_length{0};
    bool m_dropped_bytes{false};
};

// The build's own source root with its trailing "/".
StringView source_root();

// A source path, or a location "path:line", cut down to a path inside the
// source tree or to a bare file name.
StringView shorten_source_path(StringView path, StringView root = source_root());

// A message record from the text handed to the crash reason hook.
void build_hook_message(CrashReportLayout::MessageRecord&, u32 hook_kind, char const* text);

// A message record of kind GivenText: the text as it is, without location
// handling.
void build_given_message(CrashReportLayout::MessageRecord&, char const* text);

// The symbolized description of one backtrace frame.
void build_frame_text(CrashReportLayout::FrameRecord&, AK::BacktraceFrameRecord const&);

}
