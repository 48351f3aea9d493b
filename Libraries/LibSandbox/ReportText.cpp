/*
 * Writes text and numbers into the object's buffer; append() is the one method that stores
 * characters, so it alone enforces the capacity.
 */
#include <LibSandbox/ReportText.h>

namespace Sandbox {

void ReportText::append(char const* text)
{
    for (; *text != '\0' && m_length < CAPACITY; ++text)
        m_buffer[m_length++] = *text;
    m_buffer[m_length] = '\0';
}

void ReportText::append_digits(u64 value, u64 base)
{
    // Enough for the decimal digits of the largest value, plus the end.
    char digits[21];
    size_t start = sizeof(digits) - 1;
    digits[start] = '\0';
    // Fills from the right and runs at least once, so 0 gives "0" and 255 in base 16 gives "ff".
    do {
        digits[--start] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    append(digits + start);
}

void ReportText::append_decimal(u64 value)
{
    append_digits(value, 10);
}

void ReportText::append_hexadecimal(u64 value)
{
    append("0x");
    append_digits(value, 16);
}

}
