/*
 * Gathers text in a buffer that starts inside the object, moves to the heap when it outgrows that,
 * and widens to two bytes a unit when a unit above 0xFF arrives. m_size counts bytes and includes
 * the header room at the front; each append reserves with will_append, writes at end() and then
 * advances it. Finishing either copies the text out or turns the heap buffer into the string's
 * block, and reset then returns the builder to its inline state.
 */
#include <AK/Checked.h>
#include <AK/StdLibExtras.h>
#include <AK/Utf16Conversions.h>
#include <AK/Utf16StringBuilder.h>
#include <AK/kmalloc.h>
#include <cstring>
#include <new>

namespace AK {

using namespace Utf16Conversions;

static constexpr bool is_ascii(u16 code_unit) { return code_unit < 0x80; }

Utf16StringBuilder::~Utf16StringBuilder()
{
    // m_outline shares its storage with m_inline, so it holds a pointer only while the builder is
    // not inline.
    if (!m_is_inline)
        kfree(m_outline.data);
}

// Forgets a heap buffer without freeing it, so the caller must have freed it or handed it over
// first.
void Utf16StringBuilder::reset()
{
    m_is_inline = true;
    m_size = header_size;
    m_mode = Mode::EightBit;
    m_has_non_ascii = false;
}

void Utf16StringBuilder::grow_to(size_t requested_capacity)
{
    // Leaving the inline buffer asks for at least 256 + 128 = 384 bytes; later steps ask for at
    // least one and a half times the capacity.
    size_t growth = inline_capacity + inline_capacity / 2;
    if (!m_is_inline) {
        Checked<size_t> grown_capacity = m_outline.capacity;
        grown_capacity *= 3;
        VERIFY(!grown_capacity.has_overflow());
        growth = grown_capacity.value() / 2;
    }
    size_t const new_capacity = max(growth, requested_capacity);
    if (m_is_inline) {
        auto* new_buffer = static_cast<u8*>(kmalloc_in_heap(KMALLOC_STRING_HEAP, new_capacity));
        VERIFY(new_buffer);
        // Must run before m_outline is assigned, because that assignment overwrites the start of
        // the inline text in the union.
        std::memcpy(new_buffer, m_inline, m_size);
        // The allocator may grant more than was asked; recording the usable size lets later
        // appends fill the surplus.
        m_outline = {new_buffer, kmalloc_usable_size(new_buffer)};
        m_is_inline = false;
        return;
    }
    auto* new_buffer = static_cast<u8*>(krealloc_in_heap(KMALLOC_STRING_HEAP, m_outline.data, new_capacity));
    VERIFY(new_buffer);
    m_outline = {new_buffer, kmalloc_usable_size(new_buffer)};
}

// Growth at least doubles the needed size, so appends stay amortised constant.
void Utf16StringBuilder::will_append(size_t count)
{
    Checked<size_t> needed_capacity = m_size;
    needed_capacity += count;
    VERIFY(!needed_capacity.has_overflow());
    if (needed_capacity.value() <= capacity())
        return;
    Checked<size_t> expanded_capacity = needed_capacity;
    expanded_capacity *= 2;
    VERIFY(!expanded_capacity.has_overflow());
    // With 250 bytes used and 10 more needed, 260 exceeds the inline 256, so 520 is requested, and
    // grow_to prefers that to its own 384.
    grow_to(expanded_capacity.value());
}

void Utf16StringBuilder::switch_to_utf16()
{
    // Taken while the mode is still EightBit, since the division by unit width changes with the
    // mode.
    size_t const length = length_in_code_units();
    // Widening needs one extra byte per unit. Reserve before taking data(), because growing can
    // move the buffer.
    will_append(length);
    // From the last unit to the first, so no unit is overwritten before it
    // has been widened.
    u8* units = data() + header_size;
    for (size_t i = length; i > 0; --i) {
        u16 const unit = units[i - 1];
        std::memcpy(units + 2 * (i - 1), &unit, sizeof(unit));
    }
    m_size = header_size + 2 * length;
    m_mode = Mode::Utf16;
}

void Utf16StringBuilder::append(Utf16View const& view)
{
    size_t const length = view.length_in_code_units();
    if (length == 0)
        return;

    if (m_mode == Mode::EightBit && view.has_8bit_storage()) {
        will_append(length);
        std::memcpy(end(), view.bytes().data(), length);
        m_size += length;
        // Set only when a byte is really above 0x7F, whatever storage the view declares, because
        // the flag later picks ASCII or Latin-1 for the result.
        if (view.has_latin1_storage() && !Utf16Conversions::is_ascii(view.bytes()))
            m_has_non_ascii = true;
        return;
    }

    if (m_mode == Mode::EightBit) {
        auto const units = view.units();
        // Two-byte storage may still hold only small units; narrowing those keeps the builder at
        // one byte a unit.
        if (fits_in_latin1(units)) {
            will_append(length);
            narrow_to_latin1(units, end());
            m_size += length;
            if (!Utf16Conversions::is_ascii(units))
                m_has_non_ascii = true;
            return;
        }
        // Control then falls through to the two-byte append below, and the mode stays Utf16 until
        // reset.
        switch_to_utf16();
    }

    Checked<size_t> byte_count = length;
    byte_count *= 2;
    VERIFY(!byte_count.has_overflow());
    will_append(byte_count.value());
    if (view.has_utf16_storage()) {
        std::memcpy(end(), view.units().data(), byte_count.value());
    } else {
        auto const bytes = view.bytes();
        u8* out = end();
        for (size_t i = 0; i < length; ++i) {
            u16 const unit = bytes[i];
            std::memcpy(out + 2 * i, &unit, sizeof(unit));
        }
    }
    m_size += byte_count.value();
}

void Utf16StringBuilder::append_code_unit(u16 code_unit)
{
    // An ASCII unit fits either width and leaves m_has_non_ascii correct as it stands.
    VERIFY(is_ascii(code_unit));
    will_append(unit_width());
    if (m_mode == Mode::Utf16)
        std::memcpy(end(), &code_unit, sizeof(code_unit));
    else
        *end() = static_cast<u8>(code_unit);
    m_size += unit_width();
}

// The view points into the builder's buffer, so a later append can leave it dangling or stale.
Utf16View Utf16StringBuilder::view() const
{
    void const* units = data() + header_size;
    size_t const length = length_in_code_units();
    if (m_mode == Mode::Utf16)
        return {static_cast<u16 const*>(units), length};
    ReadonlyBytes const bytes{static_cast<u8 const*>(units), length};
    return m_has_non_ascii ? Utf16View::from_latin1(bytes) : Utf16View::from_ascii(bytes);
}

Utf16String Utf16StringBuilder::to_utf16_string()
{
    auto const view = this->view();
    size_t const length = view.length_in_code_units();
    // Utf16 mode needs no check for short ASCII, because it is entered only for text with a unit
    // above 0xFF.
    if (m_mode == Mode::EightBit && !m_has_non_ascii && length <= Utf16String::max_short_length) {
        // The characters must be copied into the word before the buffer they lie in is freed.
        auto string = Utf16String::from_short_ascii(view.bytes());
        if (!m_is_inline)
            kfree(m_outline.data);
        reset();
        return string;
    }
    // The inline buffer is part of this object and cannot be given away, so its text is copied
    // into a new block.
    if (m_is_inline) {
        auto string = Utf16String::from_data(Utf16StringData::from_utf16(view));
        reset();
        return string;
    }

    auto storage_type = Utf16StringData::StorageType::Ascii;
    if (m_mode == Mode::Utf16)
        storage_type = Utf16StringData::StorageType::Utf16;
    else if (m_has_non_ascii)
        storage_type = Utf16StringData::StorageType::Latin1;
    // The header is constructed in the room reserved at the front and the units stay where they
    // are. The block now owns the buffer, which is why reset follows without a kfree.
    auto data = Utf16StringData::adopt_buffer(m_outline.data, storage_type, length);
    reset();
    return Utf16String::from_data(move(data));
}

}
