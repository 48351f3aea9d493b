// The URL patterns' flat entries. Each body runs behind the entry guard; a
// result handed to a callback is built on this side's stack and dropped as
// soon as the callback returns.

#include <AK/FFI/Memory.h>
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <LibURL/FFI/URLPattern.h>
#include <LibURL/SecondHalf/ffi/records.h>
#include <LibURL/SecondHalf/pattern/pattern.h>
#include <cstring>
#include <new>

using namespace url;
using namespace url::pattern;

namespace {

// Does no null check, so each entry has to rule out a null handle before it gets here, directly or
// through exec, test or with_string_input.
URLPattern const& pattern_of(URLPatternHandle const* handle) { return *reinterpret_cast<URLPattern const*>(handle); }

// Any flag other than 1 counts as absent. A present field with length 0 or a null pointer gives an
// empty string, which is not the same as none.
std::optional<ak::String> optional_field(URLPatternOptionalTextFFI const& field)
{
    if (field.present != 1)
        return std::nullopt;
    return url::ffi::lenient_utf8_from_raw(field.text, field.length);
}

// The nine fields go by position, so the order here has to agree with init_to_ffi, which writes
// the protocol first and the base URL last. A swap in one of the two would compile and silently
// exchange components.
URLPatternInit init_from_ffi(URLPatternInitFFI const& init)
{
    auto const& f = init.fields;
    return {
        optional_field(f[0]),
        optional_field(f[1]),
        optional_field(f[2]),
        optional_field(f[3]),
        optional_field(f[4]),
        optional_field(f[5]),
        optional_field(f[6]),
        optional_field(f[7]),
        optional_field(f[8]),
    };
}

// A null pointer means no base URL at all, while a non-null pointer with length 0 passes on an
// empty one. Bad UTF-8 is replaced here, not refused as it is for an input string.
std::optional<ak::String> base_url_from_raw(uint8_t const* base_url, size_t length)
{
    if (!base_url)
        return std::nullopt;
    return url::ffi::lenient_utf8_from_raw(base_url, length);
}

// The view borrows from the optional, so callers keep that in a named local until the pattern call
// has returned.
std::optional<std::string_view> as_view(std::optional<ak::String> const& text)
{
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

// The strict reading of an input string: none when it is not UTF-8.
std::optional<std::string_view> input_from_raw(uint8_t const* input, size_t length)
{
    // An empty input is answered before a slice is made, so the pointer is not looked at.
    if (length == 0)
        return std::string_view{};
    auto const bytes = ak::slice_from_raw_parts(reinterpret_cast<char const*>(input), length);
    std::string_view const view{bytes.data(), bytes.size()};
    if (!url::ffi::is_valid_utf8(view))
        return std::nullopt;
    return view;
}

// Gives the message to the caller as a buffer of its own, to be released with
// url_pattern_free_string. Both output pointers are needed: if either is null, the message is
// dropped and neither is written. An empty message gives a null text and length 0, with nothing to
// free.
void hand_out_error(ErrorText const& error, uint8_t** text, size_t* length)
{
    if (!text || !length)
        return;
    auto const& message = error.text;
    *text = nullptr;
    *length = 0;
    if (message.empty())
        return;
    // The alignment of 1 has to match the one that url_pattern_free_string passes when it releases
    // the buffer.
    auto* buffer = static_cast<uint8_t*>(ak_ffi_alloc(message.size(), 1));
    if (!buffer)
        ak::panic_allocation_failed(message.size());
    std::memcpy(buffer, message.data(), message.size());
    *text = buffer;
    *length = message.size();
}

// Moves the pattern into storage for one object. The handle is that object's address, so
// url_pattern_free has to run the destructor itself and return the storage to the same kind of
// allocator with the same count.
URLPatternHandle* to_handle(URLPattern pattern)
{
    auto* storage = ak::Allocator<URLPattern>().allocate(1);
    return reinterpret_cast<URLPatternHandle*>(new (storage) URLPattern(std::move(pattern)));
}

// A failure returns null and reports its message through hand_out_error; a success leaves the
// error outputs untouched.
URLPatternHandle* create(URLPatternInput const& input, std::optional<std::string_view> base_url, uint8_t case_sensitive, uint8_t** error, size_t* error_length)
{
    auto created = URLPattern::create(input, base_url, case_sensitive);
    if (created.is_error()) {
        hand_out_error(created.error(), error, error_length);
        return nullptr;
    }
    return to_handle(created.release_value());
}

uint8_t const* bytes_of(std::string_view text) { return reinterpret_cast<uint8_t const*>(text.data()); }

// An empty text stays present, as flag 1 with length 0, and optional_field reads it back as an
// empty string, not as none.
URLPatternOptionalTextFFI optional_text_to_ffi(std::optional<ak::String> const& text)
{
    if (!text)
        return {0, nullptr, 0};
    return {1, bytes_of(*text), text->size()};
}

URLPatternInitFFI init_to_ffi(URLPatternInit const& init)
{
    return {{
        optional_text_to_ffi(init.protocol),
        optional_text_to_ffi(init.username),
        optional_text_to_ffi(init.password),
        optional_text_to_ffi(init.hostname),
        optional_text_to_ffi(init.port),
        optional_text_to_ffi(init.pathname),
        optional_text_to_ffi(init.search),
        optional_text_to_ffi(init.hash),
        optional_text_to_ffi(init.base_url),
    }};
}

// Borrows every text from the result, which outlives the callback.
void call_with_result(URLPatternResult const& result, void* context, URLPatternResultCallback callback)
{
    // The flat arrays are locals that must last until the callback returns, since the result
    // struct holds nothing but pointers into them and into the match result.
    ak::Vector<URLPatternInputFFI> inputs;
    inputs.reserve(result.inputs.size());
    for (auto const& input : result.inputs) {
        URLPatternInputFFI flat{};
        if (auto const* text = std::get_if<ak::String>(&input)) {
            flat.is_string = 1;
            // An empty string goes out as a null pointer with length 0, so is_string tells the
            // reader which kind of input this is, not the pointer.
            flat.string = text->empty() ? nullptr : bytes_of(*text);
            flat.string_length = text->size();
            flat.init = init_to_ffi({});
        } else {
            flat.init = init_to_ffi(std::get<URLPatternInit>(input));
        }
        inputs.push_back(flat);
    }
    std::array<ak::Vector<URLPatternGroupFFI>, component_count> groups;
    URLPatternResultFFI flat{};
    // The address is taken after the loop, once the vector has stopped growing; an earlier one
    // could be left dangling by a reallocation.
    flat.inputs = inputs.data();
    flat.input_count = inputs.size();
    for (std::size_t i = 0; i < component_count; ++i) {
        auto const& component = result.components[i];
        // The names and values are bound by reference because bytes_of keeps their addresses.
        // Copies made for each turn of the loop would be gone before the callback reads them.
        for (auto const& [name, value] : component.groups) {
            URLPatternGroupFFI group{bytes_of(name), name.size(), 0, nullptr, 0};
            // A group with no value keeps has_value 0 and a null pointer. One with an empty value
            // also has a null pointer and length 0, but has_value 1, so the flag is what separates
            // them.
            if (value) {
                group.has_value = 1;
                group.value = value->empty() ? nullptr : bytes_of(*value);
                group.value_length = value->size();
            }
            groups[i].push_back(group);
        }
        // Each component's group vector is complete by now, so its data pointer stays good through
        // the callback.
        flat.components[i] = {bytes_of(component.input), component.input.size(), groups[i].data(), groups[i].size()};
    }
    callback(context, &flat);
}

// Has three outcomes. An error returns false, hands out the message and does not run the callback.
// A match returns true after the callback has seen the result. No match also returns true, with
// the callback given null, so the return value says whether matching worked, not whether it
// matched.
bool exec(URLPatternHandle const* pattern, URLPatternInput const& input, std::optional<std::string_view> base_url, uint8_t** error, size_t* error_length,
    void* context, URLPatternResultCallback callback)
{
    // Checked before matching, so a missing callback stops the program even for an input that
    // would not match.
    if (!callback)
        ak::panic("assertion failed: a result callback is given");
    auto matched = pattern_of(pattern).match(input, base_url);
    if (matched.is_error()) {
        hand_out_error(matched.error(), error, error_length);
        return false;
    }
    if (auto const& result = matched.value())
        call_with_result(*result, context, callback);
    else
        callback(context, nullptr);
    return true;
}

// An error while matching counts as no match, and its message is dropped; exec is the way to get
// it.
bool test(URLPatternHandle const* pattern, URLPatternInput const& input, std::optional<std::string_view> base_url)
{
    auto const matched = pattern_of(pattern).match(input, base_url);
    return !matched.is_error() && matched.value().has_value();
}

// Runs use on a string input that is valid UTF-8, and its base; false for
// a null pattern or input, or an input that is not UTF-8.
template<typename Use>
bool with_string_input(URLPatternHandle const* pattern, uint8_t const* input, size_t input_length, uint8_t const* base_url, size_t base_url_length, Use use)
{
    // A null input is refused even with length 0, while a non-null pointer with length 0 is a
    // valid empty string.
    if (!pattern || !input)
        return false;
    auto const text = input_from_raw(input, input_length);
    if (!text)
        return false;
    auto const base = base_url_from_raw(base_url, base_url_length);
    // The input is copied, but the base is a view of the local above, so use must not keep it
    // after returning.
    return use(URLPatternInput(ak::String(*text)), as_view(base));
}

}

// A null init returns null without writing the error outputs. No separate base is passed, because
// the init has a base URL field of its own.
extern "C" URLPatternHandle* url_pattern_create_from_init(URLPatternInitFFI const* init, uint8_t case_sensitive, uint8_t** error, size_t* error_length)
{
    return ak::guard_entry_point([&]() -> URLPatternHandle* {
        if (!init)
            return nullptr;
        return create(init_from_ffi(*init), std::nullopt, case_sensitive, error, error_length);
    });
}

// Null comes back for a null input, for one that is not UTF-8 and for a pattern that fails to
// build. Just the last of these can write an error, so a caller that wants to tell them apart has
// to clear the outputs beforehand.
extern "C" URLPatternHandle* url_pattern_create_from_string(uint8_t const* input, size_t input_length, uint8_t const* base_url, size_t base_url_length,
    uint8_t case_sensitive, uint8_t** error, size_t* error_length)
{
    return ak::guard_entry_point([&]() -> URLPatternHandle* {
        if (!input)
            return nullptr;
        auto const text = input_from_raw(input, input_length);
        if (!text)
            return nullptr;
        auto const base = base_url_from_raw(base_url, base_url_length);
        return create(ak::String(*text), as_view(base), case_sensitive, error, error_length);
    });
}

// A null pattern or init returns false with neither the callback run nor an error written, unlike
// a matching error, which also returns false.
extern "C" bool url_pattern_exec_init(URLPatternHandle const* pattern, URLPatternInitFFI const* init, uint8_t** error, size_t* error_length, void* context,
    URLPatternResultCallback callback)
{
    return ak::guard_entry_point([&] {
        if (!pattern || !init)
            return false;
        return exec(pattern, init_from_ffi(*init), std::nullopt, error, error_length, context, callback);
    });
}

extern "C" bool url_pattern_exec_string(URLPatternHandle const* pattern, uint8_t const* input, size_t input_length, uint8_t const* base_url,
    size_t base_url_length, uint8_t** error, size_t* error_length, void* context, URLPatternResultCallback callback)
{
    return ak::guard_entry_point([&] {
        return with_string_input(pattern, input, input_length, base_url, base_url_length, [&](URLPatternInput const& text, std::optional<std::string_view> base) {
            return exec(pattern, text, base, error, error_length, context, callback);
        });
    });
}

extern "C" bool url_pattern_test_init(URLPatternHandle const* pattern, URLPatternInitFFI const* init)
{
    return ak::guard_entry_point([&] {
        if (!pattern || !init)
            return false;
        return test(pattern, init_from_ffi(*init), std::nullopt);
    });
}

extern "C" bool url_pattern_test_string(URLPatternHandle const* pattern, uint8_t const* input, size_t input_length, uint8_t const* base_url, size_t base_url_length)
{
    return ak::guard_entry_point([&] {
        return with_string_input(pattern, input, input_length, base_url, base_url_length,
            [&](URLPatternInput const& text, std::optional<std::string_view> base) { return test(pattern, text, base); });
    });
}

extern "C" bool url_pattern_test_url(URLPatternHandle const* pattern, URLRecordFFI const* url)
{
    return ak::guard_entry_point([&] {
        // Null pointers give false, but a record that is not null still goes through to_view's
        // checks, which panic on invalid text or on a byte out of range.
        if (!pattern || !url)
            return false;
        // The record is only read: its blob URL entry, whose count is not
        // atomic, is left alone.
        return pattern_of(pattern).match(url::ffi::to_view(*url)).has_value();
    });
}

// The text is borrowed from the pattern, so it must not be freed by the caller and ends with the
// pattern. Either output pointer may be null, and the other is still written.
extern "C" void url_pattern_component_pattern_string(URLPatternHandle const* pattern, uint8_t index, uint8_t const** text, size_t* length)
{
    ak::guard_entry_point([&] {
        uint8_t const* result_text = nullptr;
        size_t result_length = 0;
        // An index beyond the eight components names nothing in the
        // pattern, like a null pattern.
        if (pattern && index < component_count) {
            auto const& pattern_string = pattern_of(pattern).component(index).pattern_string();
            result_text = bytes_of(pattern_string);
            result_length = pattern_string.size();
        }
        if (text)
            *text = result_text;
        if (length)
            *length = result_length;
    });
}

extern "C" bool url_pattern_has_regexp_groups(URLPatternHandle const* pattern)
{
    return ak::guard_entry_point([&] { return pattern && pattern_of(pattern).has_regexp_groups(); });
}

// Undoes to_handle: destroys the object in place, then gives back its storage. Null is accepted
// and does nothing.
extern "C" void url_pattern_free(URLPatternHandle* pattern)
{
    ak::guard_entry_point([&] {
        if (!pattern)
            return;
        auto* object = reinterpret_cast<URLPattern*>(pattern);
        object->~URLPattern();
        ak::Allocator<URLPattern>().deallocate(object, 1);
    });
}

// Releases a message from hand_out_error. The length serves to recognise the empty case, where
// nothing was allocated. Text from url_pattern_component_pattern_string is not to be passed here.
extern "C" void url_pattern_free_string(uint8_t* text, size_t length)
{
    ak::guard_entry_point([&] {
        if (!text || length == 0)
            return;
        ak_ffi_dealloc(text, 1);
    });
}
