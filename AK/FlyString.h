#pragma once

#include <AK/Format.h>
#include <AK/String.h>
#include <AK/StringBase.h>
#include <AK/StringView.h>
#include <AK/Traits.h>

namespace AK {

// Interned text: while they live, all long fly strings with equal text share
// one block, so comparing two fly strings compares two words. Short texts are
// kept in the word as in String and never touch the process-wide set.
class FlyString : public StringBase {
public:
    FlyString() = default;
    // The given string keeps its word; a long one may become the set's entry.
    FlyString(String const&);

    String to_string() const { return String{StringBase{*this}}; }

    bool operator==(FlyString const& other) const { return raw() == other.raw(); }
    bool operator==(String const& other) const { return StringBase::operator==(other); }
    bool operator==(StringView other) const { return StringBase::operator==(other); }

    // Takes a dying block out of the set, if it is still the set's entry for
    // its text: an equal string interned meanwhile may have replaced it.
    static void did_destroy_fly_string_data(Detail::StringData const&);
};

template<>
struct Traits<FlyString> : GenericTraits<FlyString> {
    static u32 hash(FlyString const& string) { return string.hash(); }
};

template<>
struct Formatter<FlyString> : Formatter<StringView> {
    ErrorOr<void> format(FormatBuilder& builder, FlyString const& string)
    {
        return Formatter<StringView>::format(builder, string.view());
    }
};

}

using AK::FlyString;
