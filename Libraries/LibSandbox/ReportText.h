#pragma once

#include <AK/Types.h>
#include <stddef.h>

namespace Sandbox {

// A report line built inside the SIGSYS handler: a fixed buffer on the stack
// that takes what fits and silently drops the rest, so building never
// allocates and never fails.
class ReportText {
public:
    static constexpr size_t CAPACITY = 511;

    void append(char const* text);
    void append_decimal(u64 value);
    // Lower-case digits without leading zeros, after "0x".
    void append_hexadecimal(u64 value);

    // Always terminated.
    char const* c_string() const { return m_buffer; }
    size_t length() const { return m_length; }

private:
    void append_digits(u64 value, u64 base);

    char m_buffer[CAPACITY + 1]{};
    size_t m_length{0};
};

}
