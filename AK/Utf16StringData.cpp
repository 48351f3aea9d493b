/*
 * Creates, counts and destroys the heap blocks behind long strings, each a 24-byte header plus
 * units of one byte for ASCII and Latin-1 or two for UTF-16. A block is allocated at its final
 * size, so the factories work out the length before writing any unit. from_utf16 and the valid
 * UTF-8 path pick the narrowest storage the text allows. Reference counts are atomic; dropping the
 * last one runs the destructor, which takes an interned block out of the fly string table, and
 * then frees the memory.
 */
#include <AK/Checked.h>
#include <AK/Utf16Conversions.h>
#include <AK/Utf16FlyString.h>
#include <AK/Utf16StringData.h>
#include <AK/Utf8Validator.h>
#include <AK/Utf8View.h>
#include <AK/kmalloc.h>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace AK {

using namespace Utf16Conversions;

// The builder reserves exactly this size in front of its text, so changing the header also moves
// where its units begin.
static_assert(sizeof(Utf16StringData) == 24);
// view() passes the stored code point count on unchanged, so both types must use the same value
// for "not known".
static_assert(Utf16StringData::UNKNOWN_CODE_POINT_LENGTH == Utf16View::unknown_code_point_length);

Utf16StringData::Utf16StringData(u32 length_in_code_units, u32 flags)
    : m_length_in_code_units(length_in_code_units)
    , m_flags(flags)
{
}

Utf16StringData::~Utf16StringData()
{
    VERIFY(ref_count() == 0);
    // The table may still list this block while its count is zero. It has to be removed before
    // unref frees the memory, or a lookup would read a freed block.
    if (is_interned())
        Utf16FlyString::did_destroy_utf16_fly_string_data(*this);
}

// Used for adopted buffers, whose contents are already known, so Latin-1 can be flagged straight
// away.
static u32 initial_flags(Utf16StringData::StorageType storage_type)
{
    switch (storage_type) {
    case Utf16StringData::StorageType::Ascii:
        return 0;
    case Utf16StringData::StorageType::Latin1:
        return Utf16StringData::Latin1Storage;
    case Utf16StringData::StorageType::Utf16:
        return Utf16StringData::Utf16Storage;
    }
    VERIFY_NOT_REACHED();
}

NonnullRefPtr<Utf16StringData> Utf16StringData::create_uninitialized(StorageType storage_type, size_t length_in_code_units)
{
    // The length is kept in a u32, so this bound keeps the cast below from truncating it.
    VERIFY(length_in_code_units < std::numeric_limits<u32>::max());
    bool const is_utf16 = storage_type == StorageType::Utf16;
    // Below 2^32 units the size cannot overflow.
    size_t const size = sizeof(Utf16StringData) + length_in_code_units * (is_utf16 ? 2 : 1);
    void* slot = kmalloc_in_heap(KMALLOC_STRING_HEAP, size);
    VERIFY(slot);
    // A Latin-1 caller marks the block once it knows a unit is above ASCII.
    auto* data = new (slot) Utf16StringData(static_cast<u32>(length_in_code_units), is_utf16 ? u32{Utf16Storage} : u32{0});
    return adopt_ref(*data);
}

// The buffer must have room for the header at its start, with the units right behind it, and must
// come from an allocation that kfree accepts, because unref will free it.
NonnullRefPtr<Utf16StringData> Utf16StringData::adopt_buffer(void* buffer, StorageType storage_type, size_t length_in_code_units)
{
    VERIFY(length_in_code_units < std::numeric_limits<u32>::max());
    auto* data = new (buffer) Utf16StringData(static_cast<u32>(length_in_code_units), initial_flags(storage_type));
    return adopt_ref(*data);
}

// The units are still unwritten on return; the caller fills exactly that many ASCII bytes through
// the span.
NonnullRefPtr<Utf16StringData> Utf16StringData::create_ascii(size_t length_in_code_units, Bytes& units)
{
    auto data = create_uninitialized(StorageType::Ascii, length_in_code_units);
    units = {data->bytes_for_writing(), length_in_code_units};
    return data;
}

NonnullRefPtr<Utf16StringData> Utf16StringData::from_utf8(StringView utf8_string)
{
    ReadonlyBytes const bytes{utf8_string.bytes(), utf8_string.length()};
    // ASCII text has the same bytes in UTF-8 as in one-byte storage, so it can be copied without
    // decoding.
    if (is_ascii(bytes)) {
        Bytes units;
        auto data = create_ascii(bytes.size(), units);
        if (!bytes.is_empty())
            std::memcpy(units.data(), bytes.data(), bytes.size());
        return data;
    }

    // The conversions below decode without checks, so only fully valid input may reach them.
    if (validate_utf8_with_errors(bytes).error == Utf8Error::None) {
        u8 largest_byte = 0;
        size_t lead_bytes_above_ascii = 0;
        for (u8 byte : bytes) {
            largest_byte = max(largest_byte, byte);
            // In valid UTF-8 continuation bytes end at 0xbf, so each byte from 0xc2 up is the lead
            // of a longer sequence.
            lead_bytes_above_ascii += byte >= 0xc2;
        }
        // Two-byte sequences led by C2 or C3 are exactly U+0080 to U+00FF.
        if (largest_byte <= 0xc3) {
            // Each two-byte sequence shrinks to one byte: C3 A9 21 has one such lead, so 3 - 1 = 2
            // units.
            auto data = create_uninitialized(StorageType::Latin1, bytes.size() - lead_bytes_above_ascii);
            size_t const written = convert_utf8_to_latin1(bytes, data->bytes_for_writing());
            VERIFY(written == data->length_in_code_units());
            // No test is needed, because pure ASCII returned earlier and at least one unit here is
            // above 0x7F.
            data->mark_latin1_storage();
            return data;
        }
        auto data = create_uninitialized(StorageType::Utf16, utf16_length_from_utf8(bytes));
        size_t const written = convert_utf8_to_utf16(bytes, data->units_for_writing());
        VERIFY(written == data->length_in_code_units());
        return data;
    }

    // Encoded surrogates or invalid sequences: decode one code point at a time.
    size_t code_unit_length = 0;
    size_t code_point_length = 0;
    // decode_at itself advances offset, which is why the loop header steps only the code point
    // count. This pass just measures; the next one decodes again and writes.
    for (size_t offset = 0; offset < utf8_string.length(); ++code_point_length)
        code_unit_length += Utf8View::decode_at(utf8_string, offset) >= 0x10000 ? 2 : 1;
    VERIFY(code_unit_length < std::numeric_limits<u32>::max());

    auto data = create_uninitialized(StorageType::Utf16, code_unit_length);
    u16* out = data->units_for_writing();
    for (u32 code_point : Utf8View{utf8_string}) {
        if (code_point < 0x10000) {
            *out++ = static_cast<u16>(code_point);
        } else {
            *out++ = static_cast<u16>(0xd800 + ((code_point - 0x10000) >> 10));
            *out++ = static_cast<u16>(0xdc00 + ((code_point - 0x10000) & 0x3ff));
        }
    }
    // The count is already known from the measuring pass, and it cannot exceed the unit count
    // checked above, so the cast fits.
    data->m_length_in_code_points = static_cast<u32>(code_point_length);
    return data;
}

NonnullRefPtr<Utf16StringData> Utf16StringData::from_utf16(Utf16View const& utf16_string)
{
    size_t const length = utf16_string.length_in_code_units();
    if (utf16_string.has_8bit_storage()) {
        auto data = create_uninitialized(StorageType::Ascii, length);
        if (length != 0)
            std::memcpy(data->bytes_for_writing(), utf16_string.data(), length);
        // Text declared Latin-1 but containing only ASCII stays unmarked, so the block's storage
        // reflects the contents rather than the view's label.
        if (utf16_string.has_latin1_storage() && !is_ascii(utf16_string.bytes()))
            data->mark_latin1_storage();
        return data;
    }

    auto const units = utf16_string.units();
    // Two-byte input with small units is stored at one byte each: 0041 00E9 becomes 41 E9 and is
    // marked Latin-1.
    if (fits_in_latin1(units)) {
        auto data = create_uninitialized(StorageType::Ascii, length);
        narrow_to_latin1(units, data->bytes_for_writing());
        if (!is_ascii(units))
            data->mark_latin1_storage();
        return data;
    }

    auto data = create_uninitialized(StorageType::Utf16, length);
    std::memcpy(data->units_for_writing(), units.data(), length * sizeof(u16));
    // Carries over a count the view already has, which saves counting the code points again.
    if (utf16_string.length_in_code_points_if_known() != Utf16View::unknown_code_point_length)
        data->m_length_in_code_points = static_cast<u32>(utf16_string.length_in_code_points_if_known());
    return data;
}

NonnullRefPtr<Utf16StringData> Utf16StringData::from_utf16_with_replacement(Span<u16 const> units)
{
    auto data = create_uninitialized(StorageType::Utf16, units.size());
    copy_replacing_unpaired_surrogates(units, data->units_for_writing());
    return data;
}

void Utf16StringData::ref() const
{
    // Relaxed order is enough, because the caller already holds a reference that keeps the block
    // alive. A previous count of zero means that rule was broken; try_ref is for callers without a
    // reference.
    auto const old_reference_count = m_ref_count.fetch_add(1, memory_order_relaxed);
    VERIFY(old_reference_count > 0);
    VERIFY(!Checked<RefCountType>::addition_would_overflow(old_reference_count, 1));
}

bool Utf16StringData::try_ref() const
{
    RefCountType expected = m_ref_count.load(memory_order_relaxed);
    // A plain increment could raise a dying block from 0 to 1 while its destructor is on the way.
    // The exchange succeeds only from the nonzero count just seen, and a failed one reloads
    // expected, so zero is tested again.
    while (expected != 0) {
        VERIFY(!Checked<RefCountType>::addition_would_overflow(expected, 1));
        if (m_ref_count.compare_exchange_strong(expected, expected + 1, memory_order_acquire))
            return true;
    }
    return false;
}

void Utf16StringData::unref() const
{
    // The release half publishes this thread's earlier writes, and the acquire half lets the last
    // owner see everyone's before it destroys the block.
    auto const old_reference_count = m_ref_count.fetch_sub(1, memory_order_acq_rel);
    VERIFY(old_reference_count > 0);
    if (old_reference_count != 1)
        return;
    auto* data = const_cast<Utf16StringData*>(this);
    // The block was built with placement new in kmalloc memory, so it is destroyed by hand and
    // then freed. The order matters, since the destructor still reads the header and, for an
    // interned block, the hash.
    data->~Utf16StringData();
    kfree(data);
}

u32 Utf16StringData::hash() const
{
    // A separate flag marks the hash as present, so a computed hash of zero is cached like any
    // other.
    if (flags() & HashCached)
        return __atomic_load_n(&m_hash, __ATOMIC_RELAXED);
    u32 const hash = view().hash();
    // The flag's release publishes the hash; two threads store the same value.
    __atomic_store_n(&m_hash, hash, __ATOMIC_RELAXED);
    add_flags(HashCached);
    return hash;
}

Utf16View Utf16StringData::view() const
{
    u32 const flags = this->flags();
    if (flags & Utf16Storage)
        return {units(), m_length_in_code_units, Utf16View::utf16_bit, m_length_in_code_points};
    // In one-byte storage each unit is one code point, so no separate count is passed on.
    return {bytes(), m_length_in_code_units, (flags & Latin1Storage) ? Utf16View::latin1_bit : 0, Utf16View::unknown_code_point_length};
}

}
