#pragma once

#include <AK/Error.h>
#include <AK/StringView.h>

namespace AK::Detail {

// Fixed-capacity text for failure reports, which must work when the heap is
// in a bad state. Appends past the capacity are dropped.
class DiagnosticText {
public:
    void append(StringView);
    void append_decimal(i64);
    void append_error(Error const&);
    StringView view() const { return { m_buffer, m_length }; }

private:
    char m_buffer[1024];
    size_t m_length { 0 };
};

bool stderr_is_terminal();

// One fwrite of the whole text to standard error.
void write_to_stderr(StringView);

}

namespace AK::Detail {

// Writes "<prefix><error>\n" to standard error as one write.
void warn_error_line(StringView prefix, Error const&);

}
