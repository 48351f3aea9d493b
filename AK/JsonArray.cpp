/*
 * Writes an array as bracketed text, each element serializing itself into the same builder; an
 * empty array gives "[]".
 */
#include <AK/JsonArray.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>

namespace AK {

void JsonArray::serialize(StringBuilder& builder) const
{
    MUST(builder.try_append('['));
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (i > 0)
            MUST(builder.try_append(','));
        m_values[i].serialize(builder);
    }
    MUST(builder.try_append(']'));
}

}
