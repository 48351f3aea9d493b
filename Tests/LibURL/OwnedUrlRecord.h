#pragma once

#include <LibURL/FFI/URL.h>
#include <string>

// A flat URL record with its own copy of the text, kept after the callback
// that lent it.
struct OwnedUrlRecord {
    std::string text;
    URLRecordFFI record{};

    static OwnedUrlRecord copy_of(URLRecordFFI const& lent)
    {
        OwnedUrlRecord owned;
        owned.text.assign(reinterpret_cast<char const*>(lent.serialization), lent.serialization_length);
        owned.record = lent;
        return owned;
    }

    URLRecordFFI const* get()
    {
        record.serialization = reinterpret_cast<uint8_t const*>(text.data());
        record.serialization_length = text.size();
        return &record;
    }
};
