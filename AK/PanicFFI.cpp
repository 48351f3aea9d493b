/*
 * Keeps one panic record per thread and serves it to the reporting entry points. ak_record_panic()
 * composes the text in a fixed buffer and raises the depth; ak_end_panic() lowers it again.
 * Between them, the backtrace is printed at most once, however many panics nest. The recorded
 * query decides later whether the message still counts as current.
 */
#include <AK/Assertions.h>
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <AK/PanicFFI.h>
#include <AK/PanicRecord.h>
#include <AK/StdLibExtras.h>
#include <AK/StringView.h>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t max_message_bytes = 4096;
constexpr size_t max_file_bytes = 4096;
constexpr size_t max_text_bytes = 8192;

// The extra byte of text is for the terminating NUL, which the writer's limit leaves out.
struct PanicRecord {
    uint32_t depth { 0 };
    AkPanickingQuery panicking { nullptr };
    char text[max_text_bytes + 1] {};
    bool backtrace_printed { false };
    bool in_panic_backtrace { false };
};

thread_local PanicRecord t_panic;

class PanicTextWriter {
public:
    explicit PanicTextWriter(char* buffer)
        : m_buffer(buffer)
    {
    }

    // Appends as much as fits; NUL bytes become '?'.
    void append(char const* bytes, size_t length)
    {
        // This limit matters even though both inputs are capped: 4096 message bytes, 12 for the
        // truncation mark, 4 for " at " and 4096 for the file make 8208, more than the 8192 that
        // fit.
        for (size_t i = 0; i < length && m_length < max_text_bytes; ++i)
            m_buffer[m_length++] = bytes[i] == '\0' ? '?' : bytes[i];
    }

    void finish() { m_buffer[m_length] = '\0'; }

private:
    char* m_buffer;
    size_t m_length { 0 };
};

}

namespace AK::Detail {

bool in_panic_backtrace() { return t_panic.in_panic_backtrace; }

}

extern "C" void ak_record_panic(char const* message, size_t message_length, char const* file, size_t file_length,
    uint32_t line, uint32_t column, AkPanickingQuery panicking)
{
    auto& record = t_panic;
    ++record.depth;
    // Withdrawn while the text is rewritten, so that a reader on this thread gets no half-written
    // message; the new query is stored only after finish().
    record.panicking = nullptr;

    StringView const message_text { message, message_length };

    PanicTextWriter writer { record.text };
    writer.append(message_text.characters_without_null_termination(), min(message_length, max_message_bytes));
    if (message_length > max_message_bytes)
        writer.append(" [truncated]", 12);

    if (file_length != 0) {
        writer.append(" at ", 4);
        if (file_length <= max_file_bytes && file) {
            writer.append(file, file_length);
            // The longest result is two colons and two ten-digit numbers, 22 characters, plus the
            // NUL.
            char location[24];
            int length = std::snprintf(location, sizeof(location), ":%u:%u", line, column);
            if (length > 0)
                writer.append(location, static_cast<size_t>(length) < sizeof(location) ? static_cast<size_t>(length) : sizeof(location) - 1);
        } else {
            writer.append("[location unavailable]", 22);
        }
    }
    writer.finish();
    record.panicking = panicking;
}

extern "C" NEVER_INLINE void ak_print_panic_backtrace(void)
{
    auto& record = t_panic;
    if (record.backtrace_printed)
        return;
    // Set before the dump, so that a panic raised during it does not start another.
    record.backtrace_printed = true;
    record.in_panic_backtrace = true;
    AK::dump_backtrace(1);
    record.in_panic_backtrace = false;
}

extern "C" uint32_t ak_end_panic(void)
{
    auto& record = t_panic;
    if (record.depth == 0)
        return 0;
    // Only the end of the outermost panic allows a new backtrace. With depth 2, the first call
    // returns 1 and keeps the flag; the second returns 0 and resets it.
    if (--record.depth == 0)
        record.backtrace_printed = false;
    return record.depth;
}

extern "C" NEVER_INLINE void ak_report_panic_abort(void)
{
    auto& record = t_panic;
    if (!record.panicking)
        return;
    if (auto hook = AK::crash_reason_hook())
        hook(static_cast<uint32_t>(AK::CrashReasonKind::SecondHalfPanic), record.text);
    AK::dump_backtrace(1);
}

// The result points into this thread's record, so the next panic on the thread overwrites it.
// Callers on other threads see their own record.
extern "C" char const* ak_current_panic_message(void)
{
    auto& record = t_panic;
    if (!record.panicking || !record.panicking())
        return nullptr;
    return record.text;
}
