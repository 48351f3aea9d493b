/*
 * Turns a crash reason, a given text or a symbolized stack frame into the bounded text fields of
 * the report's records. BoundedText does the writing, straight into the caller's record, and notes
 * when bytes no longer fit. Source locations pass through shorten_source_path() on the way, which
 * strips the leading local folders. The two message builders clear their record first and finish
 * through finish_message(); the frame builder sets just the text and its length.
 */
#include <LibCore/CrashReportDataText.h>
#include <cstring>

namespace Core::CrashReportText {

using namespace CrashReportLayout;

// A reason text is looked at up to this length; anything longer counts as cut.
static constexpr size_t MAX_REASON_BYTES = 8192;
// Bounds the scan of a file name at crash time; build_frame_text() leaves out the location of a
// longer one.
static constexpr size_t MAX_SOURCE_FILE_BYTES = 8192;

void BoundedText::append(char byte)
{
    // The text may fill the field to its last byte with no NUL after it, so readers have to go by
    // the stored length.
    if (m_length == MAX_TEXT_BYTES) {
        m_dropped_bytes = true;
        return;
    }
    m_buffer[m_length++] = is_printable(byte) ? byte : '?';
}

void BoundedText::append(StringView text)
{
    for (size_t i = 0; i < text.length(); ++i)
        append(text[i]);
}

void BoundedText::append_decimal(u32 value)
{
    // Ten digits hold the largest u32, 4294967295. They come out lowest first, so 305 is stored as
    // 5, 0, 3 and appended backwards. The do-while makes 0 print as one digit.
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        append(digits[--count]);
}

StringView source_root()
{
    // The macro has to expand to a string literal, because it is joined with the literal beside it
    // at compile time.
    return CRASH_REPORT_SOURCE_ROOT ""sv;
}

static StringView last_component(StringView path)
{
    // Both separators are cut in turn, so "a/b\c.cpp" becomes "b\c.cpp" and then "c.cpp".
    if (auto slash = path.find_last('/'); slash.has_value())
        path = path.substring_view(slash.value() + 1);
    if (auto backslash = path.find_last('\\'); backslash.has_value())
        path = path.substring_view(backslash.value() + 1);
    return path;
}

static Optional<StringView> cut_at_tree_folder(StringView path)
{
    // The first folder name found anywhere decides, in this order.
    for (auto folder : {"AK/"sv, "Libraries/"sv, "Services/"sv, "Tests/"sv, "UI/"sv}) {
        if (auto start = path.find(folder); start.has_value())
            return path.substring_view(start.value());
    }
    return {};
}

StringView shorten_source_path(StringView path, StringView root)
{
    Optional<StringView> inside_tree;
    if (!root.is_empty() && path.starts_with(root))
        inside_tree = path.substring_view(root.length());
    else
        inside_tree = cut_at_tree_folder(path);

    // A path that climbs out of the root is outside the tree even though it starts with the root,
    // so it keeps just its file name. With no matching root, "/b/Services/X/Main.cpp:12" becomes
    // "Services/X/Main.cpp:12".
    if (!inside_tree.has_value() || inside_tree->starts_with("../"sv) || inside_tree->starts_with("..\\"sv))
        return last_component(path);
    return inside_tree.value();
}

static void finish_message(MessageRecord& record, BoundedText const& text, bool cut)
{
    record.text_length = text.length();
    record.truncated = (cut || text.dropped_bytes()) ? 1 : 0;
}

void build_hook_message(MessageRecord& record, u32 hook_kind, char const* text)
{
    std::memset(&record, 0, sizeof(record));
    // Hook kinds count from 0 and report kinds from 1, so 0, 1 and 2 become 1, 2 and 3; larger
    // values become None.
    record.kind = hook_kind <= 2 ? hook_kind + 1 : static_cast<u32>(MessageKind::None);

    // Without a NUL in the first MAX_REASON_BYTES the text counts as cut there.
    size_t const length = strnlen(text, MAX_REASON_BYTES);
    bool const cut = length == MAX_REASON_BYTES;
    StringView const reason{text, length};

    BoundedText out{record.text};
    // The last " at " separates the location, so an earlier one inside the reason stays in it: "a
    // at b at /x/AK/F.h:3" becomes "a at b at AK/F.h:3".
    auto separator = length >= 4 ? reason.find_last(" at "sv) : Optional<size_t>{};
    if (!separator.has_value()) {
        out.append(reason);
        finish_message(record, out, cut);
        return;
    }
    out.append(reason.substring_view(0, separator.value()));
    out.append(" at "sv);
    // A cut text has lost the end of its location.
    if (cut)
        out.append("[location unavailable]"sv);
    else
        out.append(shorten_source_path(reason.substring_view(separator.value() + 4)));
    finish_message(record, out, cut);
}

void build_given_message(MessageRecord& record, char const* text)
{
    std::memset(&record, 0, sizeof(record));
    record.kind = static_cast<u32>(MessageKind::GivenText);
    // One byte past the field is enough to know whether more followed.
    size_t const length = strnlen(text, MAX_TEXT_BYTES + 1);
    BoundedText out{record.text};
    out.append({text, length});
    finish_message(record, out, false);
}

static bool is_presentable_function_name(StringView name)
{
    if (name.length() > MAX_TEXT_BYTES)
        return false;
    for (size_t i = 0; i < name.length(); ++i) {
        // A name with a path in it (a lambda named after its file) would
        // leak a local path into the report.
        if (name[i] == '/' || name[i] == '\\' || !is_printable(name[i]))
            return false;
    }
    return true;
}

void build_frame_text(FrameRecord& record, AK::BacktraceFrameRecord const& frame)
{
    BoundedText out{record.text};
    if (frame.is_inline)
        out.append("(inlined) "sv);
    if (is_presentable_function_name(frame.symbol))
        out.append(frame.symbol);
    // The location stands even when the name was rejected. A full result reads "(inlined) f at
    // AK/F.h:12:5"; a line of 0 drops the column too.
    if (!frame.file.is_empty() && frame.file.length() <= MAX_SOURCE_FILE_BYTES) {
        out.append(" at "sv);
        out.append(shorten_source_path(frame.file));
        if (frame.line != 0) {
            out.append(":"sv);
            out.append_decimal(frame.line);
            if (frame.column != 0) {
                out.append(":"sv);
                out.append_decimal(frame.column);
            }
        }
    }
    record.text_length = out.length();
}

}
