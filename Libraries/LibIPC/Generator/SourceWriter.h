#pragma once

#include <AK/ByteString.h>
#include <AK/StringBuilder.h>
#include <AK/StringView.h>
#include <AK/Vector.h>

namespace IPCGenerator {

// Builds generated C++ from text templates in which @key@ stands for the
// value last set for that key, so that the templates read like the code
// they produce.
class SourceWriter {
public:
    void set(StringView key, ByteString value);
    // Every @key@ in the template must have a value.
    void append(StringView text_template);

    ByteString to_byte_string() const { return m_builder.to_byte_string(); }

private:
    struct Value {
        ByteString key;
        ByteString value;
    };

    ByteString const& value_of(StringView key) const;

    Vector<Value> m_values;
    StringBuilder m_builder;
};

}
