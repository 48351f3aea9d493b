/*
 * Exposes compiled expressions as plain C functions. A caller turns a UTF-16 or Latin-1 pattern
 * into a handle, runs test, exec or find-all calls on it, and gives it back through regex_free.
 * Both pattern encodings become code points first and then share one compile path, while the text
 * searches keep separate entry points for each encoding. Error text and group-name arrays are
 * allocated here with ak::Allocator, so they have to come back through the matching free function
 * with the length or count that was handed out.
 */
#include <AK/SecondHalf/Box.h>
#include <AK/SecondHalf/Panic.h>
#include <VavIvizu/FFI/Regex.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/regex/regex.h>
#include <cstring>

// The caller on the other side of the C boundary reads these records by raw offset. Pointer,
// length, group index and a last 32-bit field take 8 + 8 + 4 + 4 = 24 bytes, so a changed field
// must fail the build here.
static_assert(sizeof(RegexGroupName) == 24);
static_assert(offsetof(RegexGroupName, name_length) == 8);
static_assert(offsetof(RegexGroupName, group) == 16);

// The handle is the compiled expression itself.
struct RegexHandle : regex::Regex {
    explicit RegexHandle(regex::Regex&& compiled)
        : regex::Regex(std::move(compiled))
    {
    }
};

namespace {

// Copies the message into a fresh buffer that the caller then owns. The bytes carry no terminating
// zero, so the length is needed to read them.
void store_error(regex::ParseError const& error, std::uint8_t** text_out, std::uint64_t* length_out)
{
    // Checked before allocating: with either out pointer missing there would be nobody to own the
    // buffer, and the error text is dropped.
    if (!text_out || !length_out)
        return;
    auto const message = error.message();
    auto* bytes = ak::Allocator<std::uint8_t>().allocate(std::max<std::size_t>(message.size(), 1));
    std::memcpy(bytes, message.data(), message.size());
    *text_out = bytes;
    *length_out = message.size();
}

// Returns null on a parse error, after handing its text to store_error. On success nothing is
// written to the out pointers, so a caller tells the two apart by the handle.
RegexHandle* compile(std::span<std::uint32_t const> code_points, std::uint64_t flags, std::uint8_t** text_out, std::uint64_t* length_out)
{
    auto compiled = regex::Regex::compile_code_points(code_points, regex::flags_from_word(flags));
    if (auto const* error = std::get_if<regex::ParseError>(&compiled)) {
        store_error(*error, text_out, length_out);
        return nullptr;
    }
    // The expression is moved into the box, and release() passes ownership to the caller until
    // regex_free takes it back.
    return ak::make_box<RegexHandle>(std::get<regex::Regex>(std::move(compiled))).release();
}

std::int32_t status_of(regex::VmStatus status)
{
    // Every status other than Matched and NoMatch becomes -1, so a caller must not read a non-zero
    // result as a match.
    switch (status) {
    case regex::VmStatus::Matched:
        return 1;
    case regex::VmStatus::NoMatch:
        return 0;
    default:
        return -1;
    }
}

}

extern "C" RegexHandle* regex_compile_utf16(std::uint16_t const* pattern, std::uint64_t length, std::uint64_t flags, std::uint8_t** error, std::uint64_t* error_length)
{
    return ak::guard_entry_point([&]() -> RegexHandle* {
        // A null pattern yields a null handle without touching the error outputs, unlike a pattern
        // that fails to parse.
        if (!pattern)
            return nullptr;
        auto const code_points = regex::parser::code_points_from_utf16({pattern, length});
        return compile(code_points, flags, error, error_length);
    });
}

extern "C" RegexHandle* regex_compile_latin1(std::uint8_t const* pattern, std::uint64_t length, std::uint64_t flags, std::uint8_t** error, std::uint64_t* error_length)
{
    return ak::guard_entry_point([&]() -> RegexHandle* {
        if (!pattern)
            return nullptr;
        // Latin-1 bytes equal their code points, so widening is the whole conversion: byte 0xE9
        // becomes U+00E9.
        ak::Vector<std::uint32_t> const code_points(pattern, pattern + length);
        return compile(code_points, flags, error, error_length);
    });
}

extern "C" void regex_free(RegexHandle* handle)
{
    // The temporary box takes ownership of the handle and destroys it at the end of the statement.
    ak::guard_entry_point([&] { ak::Box<RegexHandle>{handle}; });
}

extern "C" void regex_free_bytes(std::uint8_t* bytes, std::uint64_t length)
{
    if (bytes && length)
        ak::Allocator<std::uint8_t>().deallocate(bytes, length);
}

extern "C" std::uint32_t regex_capture_count(RegexHandle const* handle) { return handle ? handle->capture_count() : 0; }

extern "C" RegexGroupName* regex_get_group_names(RegexHandle const* handle, std::uint32_t* count)
{
    // The count is cleared before any other exit, so a null result always comes with a count of 0
    // when the pointer is given.
    if (!count)
        return nullptr;
    *count = 0;
    if (!handle || handle->group_names().empty())
        return nullptr;
    return ak::guard_entry_point([&] {
        auto const& names = handle->group_names();
        auto* records = ak::Allocator<RegexGroupName>().allocate(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Each record points at the name's bytes instead of copying them, so freeing the array
            // frees no name, and the records depend on the storage behind group_names().
            records[i] = RegexGroupName{reinterpret_cast<std::uint8_t const*>(names[i].name.data()), names[i].name.size(), names[i].index, 0};
        }
        *count = static_cast<std::uint32_t>(names.size());
        return records;
    });
}

extern "C" void regex_free_group_names(RegexGroupName* names, std::uint32_t count)
{
    if (names && count)
        ak::Allocator<RegexGroupName>().deallocate(names, count);
}

extern "C" std::int32_t regex_test_utf16(RegexHandle* handle, std::uint16_t const* text, std::uint64_t length, std::uint64_t start)
{
    // A missing handle reads the same as NoMatch, not as the -1 of a failed run.
    if (!handle)
        return 0;
    return ak::guard_entry_point([&] { return status_of(handle->test_utf16(text, length, start)); });
}

extern "C" std::int32_t regex_test_latin1(RegexHandle* handle, std::uint8_t const* text, std::uint64_t length, std::uint64_t start)
{
    if (!handle)
        return 0;
    return ak::guard_entry_point([&] { return status_of(handle->test_latin1(text, length, start)); });
}

extern "C" std::int32_t regex_exec_utf16(RegexHandle* handle, std::uint16_t const* text, std::uint64_t length, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity)
{
    if (!handle || !captures)
        return 0;
    return ak::guard_entry_point([&] { return status_of(handle->exec_utf16(text, length, start, captures, capacity)); });
}

extern "C" std::int32_t regex_exec_latin1(RegexHandle* handle, std::uint8_t const* text, std::uint64_t length, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity)
{
    if (!handle || !captures)
        return 0;
    return ak::guard_entry_point([&] { return status_of(handle->exec_latin1(text, length, start, captures, capacity)); });
}

extern "C" std::int32_t regex_find_all_utf16(RegexHandle* handle, std::uint16_t const* text, std::uint64_t length, std::uint64_t start, std::int32_t* output, std::uint32_t capacity)
{
    // The result of a find-all call is passed on as it comes, without status_of, so it does not
    // follow the 1, 0, -1 scheme of test and exec.
    if (!handle || !output)
        return 0;
    return ak::guard_entry_point([&] { return handle->find_all_utf16(text, length, start, output, capacity); });
}

extern "C" std::int32_t regex_find_all_latin1(RegexHandle* handle, std::uint8_t const* text, std::uint64_t length, std::uint64_t start, std::int32_t* output, std::uint32_t capacity)
{
    if (!handle || !output)
        return 0;
    return ak::guard_entry_point([&] { return handle->find_all_latin1(text, length, start, output, capacity); });
}

extern "C" bool regex_literal_is_surrogate_pair(RegexHandle const* handle) { return handle && handle->literal_is_surrogate_pair(); }
