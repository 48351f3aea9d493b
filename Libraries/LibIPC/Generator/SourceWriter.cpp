/*
 * Expands text templates by replacing each @key@ with its stored value and collecting the result
 * in one growing buffer. Values are found by linear search, and setting a key again replaces its
 * value for later appends only.
 */
#include <AK/Assertions.h>
#include <LibIPC/Generator/SourceWriter.h>

namespace IPCGenerator {

void SourceWriter::set(StringView key, ByteString value)
{
    for (auto& entry : m_values) {
        if (entry.key == key) {
            entry.value = move(value);
            return;
        }
    }
    m_values.append({key.to_byte_string(), move(value)});
}

ByteString const& SourceWriter::value_of(StringView key) const
{
    for (auto const& entry : m_values) {
        if (entry.key == key)
            return entry.value;
    }
    VERIFY_NOT_REACHED();
}

void SourceWriter::append(StringView text_template)
{
    size_t position = 0;
    while (position < text_template.length()) {
        auto const start = text_template.find('@', position);
        if (!start.has_value()) {
            m_builder.append(text_template.substring_view(position));
            return;
        }
        auto const end = text_template.find('@', *start + 1);
        // An '@' cannot stand for itself in a template: an unpaired one stops the process.
        // Inserted values are not scanned again, so they may contain one.
        VERIFY(end.has_value());
        m_builder.append(text_template.substring_view(position, *start - position));
        m_builder.append(value_of(text_template.substring_view(*start + 1, *end - *start - 1)).view());
        position = *end + 1;
    }
}

}
