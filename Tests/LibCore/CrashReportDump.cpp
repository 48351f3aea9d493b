// Prints a crash report file as text, one field per line, after checking
// every size and count in it: a report is untrusted input.
//
//   CrashReportDump <report file>

#include <AK/ByteBuffer.h>
#include <AK/ByteString.h>
#include <AK/Format.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>
#include <LibCore/CrashReportDataLayout.h>
#include <LibCore/File.h>
#include <cstring>

using namespace Core::CrashReportLayout;

// The most a report can hold: the header and a full set of frame records. It also sizes the read
// buffer, which bounds the memory used however long the file is.
static constexpr size_t MAX_REPORT_BYTES = sizeof(Header) + MAX_FRAMES * sizeof(FrameRecord);

static ErrorOr<ByteBuffer> read_report(StringView path)
{
    auto file = TRY(Core::File::open(path, Core::File::OpenMode::Read));
    // The report area has a fixed size; anything after it is not ours.
    auto buffer = TRY(ByteBuffer::create_uninitialized(MAX_REPORT_BYTES));
    size_t used = 0;
    // One read_some may deliver less than was asked for, so reading goes on behind the bytes
    // already held until the buffer is full or an empty read marks the end of the file.
    while (used < buffer.size()) {
        auto read = TRY(file->read_some(buffer.bytes().slice(used)));
        if (read.is_empty())
            break;
        used += read.size();
    }
    // Trimming makes report.size() the true length. The size checks in dump and dump_frames depend
    // on it, since the tail of the buffer is uninitialized.
    TRY(buffer.try_resize(used));
    return buffer;
}

// Returns a view into text, not a copy, so the record holding the characters must outlive the
// result. The length is checked before the first byte is read.
static ErrorOr<StringView> checked_text(char const* text, u32 length)
{
    if (length > MAX_TEXT_BYTES)
        return Error::from_string_literal("text length above 2048"sv);
    for (u32 i = 0; i < length; ++i) {
        if (!is_printable(text[i]))
            return Error::from_string_literal("byte outside printable ASCII in a text"sv);
    }
    return StringView{text, length};
}

// Writes two lower-case hex digits for each byte, so 0x0a 0xff becomes "0aff". An empty id becomes
// "-", which keeps the number of space-separated fields in a frame line constant.
static ErrorOr<ByteString> checked_build_id(u8 const* build_id, u32 length)
{
    if (length > MAX_BUILD_ID_BYTES)
        return Error::from_string_literal("build id longer than 32 bytes"sv);
    if (length == 0)
        return ByteString{"-"sv};
    StringBuilder hex;
    for (u32 i = 0; i < length; ++i)
        hex.append_formatted("{:02x}", build_id[i]);
    return hex.to_byte_string();
}

static ErrorOr<void> dump_frames(ReadonlyBytes report, u32 frame_count)
{
    if (frame_count > MAX_FRAMES)
        return Error::from_string_literal("frame count above 128"sv);
    // This is where a record after the last one would begin, so a single comparison covers every
    // copy in the loop below.
    if (report.size() < frame_record_offset(frame_count))
        return Error::from_string_literal("file ends before its last frame record"sv);
    for (u32 i = 0; i < frame_count; ++i) {
        FrameRecord frame;
        // Copied out because the bytes in the buffer need not be aligned for a FrameRecord.
        std::memcpy(&frame, report.data() + frame_record_offset(i), sizeof(frame));
        auto build_id = TRY(checked_build_id(frame.build_id, frame.build_id_length));
        auto text = TRY(checked_text(frame.text, frame.text_length));
        outln("frame {} {} {:#x} {}", i, build_id, frame.module_offset, text);
    }
    return {};
}

// Prints each field as soon as it is checked. A bad value further on therefore leaves the earlier
// lines on standard output before the error is returned.
static ErrorOr<void> dump(ReadonlyBytes report)
{
    if (report.size() < sizeof(Header))
        return Error::from_string_literal("file shorter than a report header"sv);
    Header header;
    std::memcpy(&header, report.data(), sizeof(header));
    if (header.magic != MAGIC)
        return Error::from_string_literal("not a crash report"sv);
    auto const& message = header.message;
    if (message.kind > static_cast<u32>(MessageKind::GivenText) || message.truncated > 1)
        return Error::from_string_literal("malformed message record"sv);

    outln("signal {}", header.signal);
    outln("code {}", header.signal_code);
    outln("build_id {}", TRY(checked_build_id(header.build_id, header.build_id_length)));
    outln("message_kind {}", message.kind);
    outln("message_truncated {}", message.truncated);
    outln("message {}", TRY(checked_text(message.text, message.text_length)));
    outln("frame_count {}", header.frame_count);
    return dump_frames(report, header.frame_count);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        warnln("Usage: CrashReportDump <report file>");
        return 2;
    }
    auto report = read_report(StringView::from_c_string(argv[1]));
    if (report.is_error()) {
        warnln("CrashReportDump: {}", report.error());
        return 1;
    }
    if (auto result = dump(report.value().bytes()); result.is_error()) {
        warnln("CrashReportDump: {}", result.error());
        return 1;
    }
    return 0;
}
