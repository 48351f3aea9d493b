/*
 * Gives C callers access to UTF-16 strings, fly strings and the UTF-16 conversions. A string
 * crosses the boundary as a raw identity that carries a reference: functions that make one release
 * it to the caller, who hands it back through ak_utf16_string_unref. Functions that only borrow an
 * identity adopt it into a string object and release it again before that object is destroyed, so
 * the caller's reference survives the call.
 */
#include <AK/FFI/Utf16String.h>
#include <AK/FFIHelpers.h>
#include <AK/Utf16Conversions.h>
#include <AK/Utf16FlyString.h>
#include <AK/Utf16String.h>
#include <cstddef>

using AK::FFI::text_from_ffi;
using AK::FFI::units_from_ffi;

// ak_utf16_string_data_create casts between the class and its C mirror, so size, flag offset and
// flag values have to agree; a mismatch stops the build.
static_assert(sizeof(AkUtf16StringData) == sizeof(Utf16StringData));
static_assert(offsetof(AkUtf16StringData, flags) == 16);
static_assert(AK_UTF16_STRING_FLAG_UTF16 == Utf16StringData::Utf16Storage);
static_assert(AK_UTF16_STRING_FLAG_HASH_CACHED == Utf16StringData::HashCached);
static_assert(AK_UTF16_STRING_FLAG_INTERNED == Utf16StringData::Interned);
static_assert(AK_UTF16_STRING_FLAG_LATIN1 == Utf16StringData::Latin1Storage);
static_assert(AK_UTF16_UNKNOWN_CODE_POINT_LENGTH == Utf16StringData::UNKNOWN_CODE_POINT_LENGTH);

extern "C" AkUtf16StringData* ak_utf16_string_data_create(size_t length_in_code_units, bool is_8bit)
{
    auto storage_type = is_8bit ? Utf16StringData::StorageType::Ascii : Utf16StringData::StorageType::Utf16;
    // leak_ref passes the new block's reference to the caller; otherwise the temporary pointer
    // would drop it at the end of the statement.
    auto& data = Utf16StringData::create_uninitialized(storage_type, length_in_code_units).leak_ref();
    return reinterpret_cast<AkUtf16StringData*>(&data);
}

extern "C" AkRawUtf16String ak_utf16_string_from_utf8(char const* data, size_t length)
{
    // A null pointer gives the empty string whatever the length says.
    if (!data)
        return Utf16String::empty_raw_identity;
    return Utf16String::from_utf8({data, length}).release_raw_identity();
}

extern "C" AkRawUtf16String ak_utf16_string_from_utf16_with_replacement(uint16_t const* data, size_t length)
{
    return Utf16String::from_utf16_with_replacement(units_from_ffi(data, length)).release_raw_identity();
}

extern "C" AkRawUtf16String ak_utf16_fly_string_from_utf8(char const* data, size_t length)
{
    return Utf16FlyString::from_utf8(text_from_ffi(data, length)).release_raw_identity();
}

extern "C" AkRawUtf16String ak_utf16_fly_string_from_utf16(uint16_t const* data, size_t length)
{
    return Utf16FlyString::from_utf16(units_from_ffi(data, length)).release_raw_identity();
}

extern "C" AkRawUtf16String ak_utf16_fly_string_from_utf16_string(AkRawUtf16String raw_string)
{
    // Adopting adds no reference, so borrowed would drop the caller's own one if it were destroyed
    // without the release below.
    auto borrowed = Utf16String::adopt_raw_identity(raw_string);
    Utf16FlyString fly_string{borrowed};
    // The caller keeps its reference.
    (void)borrowed.release_raw_identity();
    return fly_string.release_raw_identity();
}

extern "C" void ak_utf16_string_ref(AkRawUtf16String raw_string)
{
    auto borrowed = Utf16String::adopt_raw_identity(raw_string);
    // The copy takes the extra reference, and releasing both objects keeps it: a shared block with
    // count 1 goes to 2 and stays there.
    auto copy = borrowed;
    (void)copy.release_raw_identity();
    (void)borrowed.release_raw_identity();
}

// The adopted temporary dies at the end of the statement and takes the caller's reference with it.
extern "C" void ak_utf16_string_unref(AkRawUtf16String raw_string)
{
    (void)Utf16String::adopt_raw_identity(raw_string);
}

extern "C" bool ak_utf16_validate(uint16_t const* data, size_t length)
{
    return AK::Utf16Conversions::validate(units_from_ffi(data, length));
}

extern "C" bool ak_utf16_validate_with_length(uint16_t const* data, size_t length, size_t* valid_length)
{
    VERIFY(valid_length != nullptr);
    *valid_length = AK::Utf16Conversions::valid_prefix_length(units_from_ffi(data, length));
    return *valid_length == length;
}

extern "C" size_t ak_utf16_utf8_length(uint16_t const* data, size_t length)
{
    return AK::Utf16Conversions::utf8_length(units_from_ffi(data, length));
}

extern "C" size_t ak_utf16_to_utf8(uint16_t const* data, size_t length, char* destination)
{
    auto const units = units_from_ffi(data, length);
    // Empty input returns before the check below, so its destination may be null.
    if (units.is_empty())
        return 0;
    VERIFY(destination != nullptr);
    // No capacity is passed in: the destination needs room for the byte count that
    // ak_utf16_utf8_length gives for the same units.
    return AK::Utf16Conversions::convert_to_utf8(units, reinterpret_cast<u8*>(destination));
}
