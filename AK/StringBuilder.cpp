/*
 * Collects text in one buffer that starts inside the object and moves to a string-heap block once
 * it outgrows 256 bytes. The size counts the header room at the front as well as the text, so an
 * empty builder has size 16 and text starts at offset 16. Slow-path appends reserve room through
 * will_append, then write at the old end. The inline bytes and the heap pointer share a union, so
 * m_is_inline must change in step with whichever is stored. Finishing copies inline text, or gives
 * a heap block away and resets the builder.
 */
#include <AK/ByteString.h>
#include <AK/Checked.h>
#include <AK/String.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>
#include <AK/Utf8Encoder.h>
#include <AK/kmalloc.h>
#include <cerrno>
#include <cstring>

namespace AK {

StringBuilder::StringBuilder()
{
    MUST(try_resize(string_data_header_size));
}

StringBuilder::StringBuilder(size_t initial_capacity)
{
    // The block must be reserved while m_size is still 0. Once it is 16, try_resize(16) would take
    // its shrinking branch and move the builder back inline, freeing the block.
    if (initial_capacity > inline_capacity)
        ensure_capacity(initial_capacity + string_data_header_size);
    MUST(try_resize(string_data_header_size));
}

StringBuilder::StringBuilder(StringBuilder&& other)
{
    take_storage_of(other);
}

StringBuilder& StringBuilder::operator=(StringBuilder&& other)
{
    // Without this check, assigning a builder to itself would clear its text.
    if (this != &other) {
        clear();
        take_storage_of(other);
    }
    return *this;
}

StringBuilder::~StringBuilder()
{
    if (!m_is_inline)
        kfree(m_outline.data);
}

// Overwrites this builder's storage without freeing it, so a heap block held here must be released
// first, as move assignment does with clear().
void StringBuilder::take_storage_of(StringBuilder& other)
{
    m_is_inline = other.m_is_inline;
    m_size = other.m_size;
    if (m_is_inline)
        std::memcpy(m_inline, other.m_inline, m_size);
    else
        m_outline = other.m_outline;
    other.reset_to_empty_inline();
}

// Forgets a heap block without freeing it: the caller has already freed it or passed on its
// ownership.
void StringBuilder::reset_to_empty_inline()
{
    m_is_inline = true;
    m_size = 0;
    MUST(try_resize(string_data_header_size));
}

void StringBuilder::clear()
{
    if (!m_is_inline)
        kfree(m_outline.data);
    reset_to_empty_inline();
}

// The least capacity to grow to, half as much again as now: 384 from inline, 1536 from a heap
// block of 1024.
size_t StringBuilder::growth_base() const
{
    return m_is_inline ? inline_capacity + inline_capacity / 2 : (m_outline.capacity * 3) >> 1;
}

ErrorOr<void> StringBuilder::try_reallocate(size_t new_capacity)
{
    void* block = m_is_inline
        ? kmalloc_in_heap(KMALLOC_STRING_HEAP, new_capacity)
        : krealloc_in_heap(KMALLOC_STRING_HEAP, m_outline.data, new_capacity);
    if (!block)
        return Error::from_errno(ENOMEM);
    // The inline bytes must be copied out before m_outline is assigned, because that assignment
    // overwrites the first of them.
    if (m_is_inline)
        std::memcpy(block, m_inline, m_size);
    // The recorded capacity is the block's usable size, which may exceed the request, so later
    // appends can fill the slack.
    m_outline = { static_cast<u8*>(block), kmalloc_usable_size(block) };
    m_is_inline = false;
    return {};
}

// Sets the size without initialising the bytes it adds. A heap builder whose new size is no larger
// than its old one and fits in 256 bytes moves back inline.
ErrorOr<void> StringBuilder::try_resize(size_t new_size)
{
    if (new_size > m_size) {
        if (capacity() < new_size)
            TRY(try_reallocate(max(new_size, growth_base())));
    } else if (!m_is_inline && new_size <= inline_capacity) {
        // Keep the pointer in a local, since copying into m_inline overwrites m_outline.
        u8* block = m_outline.data;
        std::memcpy(m_inline, block, new_size);
        kfree(block);
        m_is_inline = true;
    }
    m_size = new_size;
    return {};
}

// Growth at least doubles the needed size, so appends stay amortised constant.
ErrorOr<void> StringBuilder::will_append(size_t count)
{
    Checked<size_t> needed_capacity = m_size;
    needed_capacity += count;
    VERIFY(!needed_capacity.has_overflow());
    if (capacity() >= needed_capacity.value())
        return {};
    // With 250 bytes used and 10 to add, 260 are needed, so 520 are requested, more than the base
    // of 384.
    Checked<size_t> expanded_capacity = needed_capacity;
    expanded_capacity *= 2;
    VERIFY(!expanded_capacity.has_overflow());
    return try_reallocate(max(expanded_capacity.value(), growth_base()));
}

void StringBuilder::ensure_capacity(size_t total_size)
{
    if (capacity() < total_size)
        MUST(try_reallocate(max(total_size, growth_base())));
}

// The text must not lie in this builder's own heap block, which growth may free before the copy.
ErrorOr<void> StringBuilder::try_append_with_growth(StringView text)
{
    if (text.is_empty())
        return {};
    TRY(will_append(text.length()));
    char const* data = text.characters_without_null_termination();
    VERIFY(data != nullptr);
    Checked<size_t> new_size = m_size;
    new_size += text.length();
    VERIFY(!new_size.has_overflow());
    size_t const old_size = m_size;
    TRY(try_resize(new_size.value()));
    std::memcpy(this->data() + old_size, data, text.length());
    return {};
}

ErrorOr<void> StringBuilder::try_append_with_growth(char character)
{
    TRY(will_append(1));
    Checked<size_t> new_size = m_size;
    new_size += 1;
    VERIFY(!new_size.has_overflow());
    TRY(try_resize(new_size.value()));
    data()[m_size - 1] = static_cast<u8>(character);
    return {};
}

ErrorOr<void> StringBuilder::try_append_repeated(char character, size_t count)
{
    TRY(will_append(count));
    // Growth made room for all of them, so none of the appends can fail.
    std::memset(data() + m_size, character, count);
    m_size += count;
    return {};
}

void StringBuilder::append_with_growth(StringView text)
{
    MUST(try_append_with_growth(text));
}

void StringBuilder::append_with_growth(char character)
{
    MUST(try_append_with_growth(character));
}

void StringBuilder::append(char const* characters, size_t length)
{
    MUST(try_append(StringView { characters, length }));
}

void StringBuilder::append_json_escaped(StringView text)
{
    MUST(try_append_json_escaped(text));
}

ErrorOr<void> StringBuilder::try_append_json_escaped(StringView text)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    for (char character : text) {
        switch (character) {
        case '\b':
            TRY(try_append("\\b"sv));
            break;
        case '\t':
            TRY(try_append("\\t"sv));
            break;
        case '\n':
            TRY(try_append("\\n"sv));
            break;
        case '"':
            TRY(try_append("\\\""sv));
            break;
        case '\\':
            TRY(try_append("\\\\"sv));
            break;
        default:
            if (static_cast<u8>(character) < 0x20) {
                char const escape[] = { '\\', 'u', '0', '0', hex_digits[character >> 4], hex_digits[character & 0xf] };
                TRY(try_append(StringView { escape, sizeof(escape) }));
            } else {
                TRY(try_append(character));
            }
        }
    }
    return {};
}

void StringBuilder::append_code_point(u32 code_point)
{
    if (code_point > 0x10ffff)
        code_point = 0xfffd;
    u8 bytes[4];
    size_t const length = encode_utf8(code_point, bytes);
    MUST(will_append(length));
    for (size_t i = 0; i < length; ++i)
        MUST(try_append(static_cast<char>(bytes[i])));
}

ErrorOr<void> StringBuilder::try_append_latin1(ReadonlyBytes units)
{
    for (u8 unit : units) {
        // Two bytes are enough, as the largest unit, 0xff, is below U+0800; 0xe9 becomes c3 a9.
        u8 bytes[2];
        size_t const length = encode_utf8(unit, bytes);
        for (size_t i = 0; i < length; ++i)
            TRY(try_append(static_cast<char>(bytes[i])));
    }
    return {};
}

static constexpr bool is_high_surrogate(u16 unit) { return unit >= 0xd800 && unit <= 0xdbff; }
static constexpr bool is_low_surrogate(u16 unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

ErrorOr<void> StringBuilder::try_append_utf16(Span<u16 const> units)
{
    if (units.is_empty())
        return {};
    // A surrogate pair takes four bytes, no more than its two units' three.
    Checked<size_t> upper_bound = 0;
    for (u16 unit : units)
        upper_bound += unit < 0x80 ? 1 : unit < 0x800 ? 2
                                                      : 3;
    VERIFY(!upper_bound.has_overflow());
    TRY(will_append(upper_bound.value()));

    u16 const* unit = units.data();
    // Taken after will_append, which may move the buffer. The loop below writes without capacity
    // checks and relies on the bound reserved above.
    u8* out = data() + m_size;
    for (size_t i = 0; i < units.size(); ++i) {
        u32 code_point = unit[i];
        // The index test stops a high surrogate at the end from reading past the span. The pair
        // d83d de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600; an unpaired surrogate keeps its own
        // value.
        if (is_high_surrogate(unit[i]) && i + 1 < units.size() && is_low_surrogate(unit[i + 1])) {
            code_point = 0x10000 + ((code_point - 0xd800) << 10) + (unit[i + 1] - 0xdc00);
            ++i;
        }
        out += encode_utf8(code_point, out);
    }
    m_size = static_cast<size_t>(out - data());
    return {};
}

// The view points into the builder's buffer, so growing, clearing or moving the builder can
// invalidate it.
StringView StringBuilder::string_view() const
{
    if (is_empty())
        return ""sv;
    return { reinterpret_cast<char const*>(data()) + string_data_header_size, length() };
}

Optional<StringBuilder::HeapBuffer> StringBuilder::release_heap_buffer()
{
    if (m_is_inline)
        return {};
    // The receiver now owns the block and must free it. Its size still includes the header room.
    HeapBuffer buffer { m_outline.data, m_size, m_outline.capacity };
    reset_to_empty_inline();
    return buffer;
}

ErrorOr<String> StringBuilder::to_string()
{
    // Inline text stays in the builder, so a second call gives the same string; after a heap
    // buffer is handed over, a second call gives an empty one.
    if (m_is_inline)
        return String::from_utf8(string_view());
    return String::from_string_builder(*this);
}

String StringBuilder::to_string_without_validation()
{
    return String::from_string_builder_without_validation(*this);
}

ByteString StringBuilder::to_byte_string() const
{
    if (is_empty())
        return {};
    return ByteString { string_view() };
}

}
