// The second half's view of UTF-16 strings, built on the flat entry points.
#include <AK/SecondHalf/Base64.h>
#include <AK/SecondHalf/Heap.h>
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/ThreadStack.h>
#include <AK/SecondHalf/Utf16String.h>
#include <AK/SecondHalf/Utf16Text.h>
#include <ChildProcess.h>
#include <csignal>
#include <gtest/gtest.h>
#include <iomanip>
#include <mimalloc.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ak::StorageKind;
using ak::Utf16String;

// Widens the units to 16 bits whatever the storage, so tests can compare contents without caring
// whether a string keeps one or two bytes per unit.
static std::vector<std::uint16_t> units_of(Utf16String const& string)
{
    auto const units = string.units_as_utf16();
    return {units.units().begin(), units.units().end()};
}

// Use this only for strings without short storage. The raw word is taken as the address of the
// block's header, which holds for those alone.
static std::uint32_t flags_of(Utf16String const& string)
{
    return reinterpret_cast<AkUtf16StringData const*>(string.raw_identity())->flags;
}

TEST(SecondHalfUtf16String, ConstructorsChooseTheStorage)
{
    // Seven ASCII units are the most that fit short storage, and the eighth moves the text to a
    // block.
    std::vector<std::uint16_t> const ascii7{'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    std::vector<std::uint16_t> const ascii8{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // Two units would be few enough, but 0xe9 is not ASCII, so this needs a block. It still fits
    // one byte per unit, unlike 0x20ac in the next list.
    std::vector<std::uint16_t> const latin1{'a', 0xe9};
    std::vector<std::uint16_t> const wide{'a', 0x20ac};
    std::vector<std::uint8_t> const latin1_bytes{'x', 0xff};
    // Malformed input is replaced by U+FFFD, which forces the wide kind. The cut-off sequence E2
    // 82 gives two replacements, one for each byte, and a lone 0xd800 gives one. The empty string
    // counts as short ASCII.
    struct Case {
        Utf16String string;
        bool is_short;
        StorageKind kind;
        std::vector<std::uint16_t> units;
    } const cases[] = {
        {Utf16String::from_utf16(ascii7), true, StorageKind::Ascii, ascii7},
        {Utf16String::from_utf16(ascii8), false, StorageKind::Ascii, ascii8},
        {Utf16String::from_utf16(latin1), false, StorageKind::Latin1, latin1},
        {Utf16String::from_utf16(wide), false, StorageKind::Utf16, wide},
        {Utf16String::from_latin1(latin1_bytes), false, StorageKind::Latin1, {'x', 0xff}},
        {Utf16String::from_utf8("seven!!"), true, StorageKind::Ascii, {'s', 'e', 'v', 'e', 'n', '!', '!'}},
        {Utf16String::from_utf8("caf\xC3\xA9"), false, StorageKind::Latin1, {'c', 'a', 'f', 0xe9}},
        {Utf16String::from_utf8("\xE2\x82"), false, StorageKind::Utf16, {0xfffd, 0xfffd}},
        {Utf16String::from_utf16_with_replacement(std::vector<std::uint16_t>{0xd800, 'a'}), false, StorageKind::Utf16, {0xfffd, 'a'}},
        {Utf16String{}, true, StorageKind::Ascii, {}},
    };
    for (auto const& test : cases) {
        EXPECT_EQ(test.string.has_short_storage(), test.is_short);
        EXPECT_EQ(test.string.storage_kind(), test.kind);
        EXPECT_EQ(units_of(test.string), test.units);
    }
}

TEST(SecondHalfUtf16String, CopiesShareAndReleaseTheBlock)
{
    auto string = Utf16String::from_utf8("a block of ASCII text");
    // This pointer holds no reference of its own. It stays valid because string lives to the end
    // of the test, after the copy has come and gone.
    auto const* header = reinterpret_cast<AkUtf16StringData const*>(string.raw_identity());
    {
        auto copy = string;
        EXPECT_EQ(header->ref_count, 2u);
    }
    EXPECT_EQ(header->ref_count, 1u);
}

TEST(SecondHalfUtf16String, UninitializedBlocksOfEachKind)
{
    // The block comes back with its units unset, together with a pointer for filling them. The
    // pointer has to be cast to the width of the kind: one byte per unit for Latin-1, two for
    // UTF-16. All units have to be written before the string is read.
    auto latin1 = Utf16String::create_uninitialized(2, StorageKind::Latin1);
    static_cast<std::uint8_t*>(latin1.units)[0] = 0xe9;
    static_cast<std::uint8_t*>(latin1.units)[1] = 'a';
    // The comparison is for equality, so it also shows that no other flag is set on a new block.
    EXPECT_EQ(flags_of(latin1.string), AK_UTF16_STRING_FLAG_LATIN1);
    EXPECT_EQ(units_of(latin1.string), (std::vector<std::uint16_t>{0xe9, 'a'}));

    auto wide = Utf16String::create_uninitialized(1, StorageKind::Utf16);
    static_cast<std::uint16_t*>(wide.units)[0] = 0x20ac;
    EXPECT_EQ(wide.string.storage_kind(), StorageKind::Utf16);
    EXPECT_EQ(units_of(wide.string), std::vector<std::uint16_t>{0x20ac});
}

TEST(SecondHalfUtf16String, LowerCasingChangesOnlyAsciiLetters)
{
    // The capital 0xc9 has a lowercase form in Latin-1, 0xe9, but is left alone. '@' and '[' are
    // the neighbours of 'A' and 'Z' in ASCII and would change if the range were off by one.
    auto latin1 = Utf16String::from_utf8("\xC3\x89T\xC3\x89 Zz@[");
    auto lowered = latin1.to_ascii_lowercase();
    EXPECT_EQ(lowered.storage_kind(), StorageKind::Latin1);
    EXPECT_TRUE(flags_of(lowered) & AK_UTF16_STRING_FLAG_LATIN1);
    EXPECT_EQ(units_of(lowered), (std::vector<std::uint16_t>{0xc9, 't', 0xc9, ' ', 'z', 'z', '@', '['}));

    EXPECT_TRUE(Utf16String::from_utf8("HeLLo").to_ascii_lowercase().equals_utf8("hello"));
    // U+0100 also has a lowercase form, U+0101, and has to survive in wide storage while the 'A'
    // beside it changes.
    std::vector<std::uint16_t> const wide{'A', 0x0100};
    EXPECT_EQ(units_of(Utf16String::from_utf16(wide).to_ascii_lowercase()), (std::vector<std::uint16_t>{'a', 0x0100}));
}

TEST(SecondHalfUtf16String, EqualityWithUtf8Text)
{
    // The two surrogates form U+1F600, which is F0 9F 98 80 in UTF-8. The comparison has to join
    // them, and text that lacks the last byte is not equal.
    std::vector<std::uint16_t> const pair{'x', 0xd83d, 0xde00};
    // ED A0 80 is what encoding this surrogate directly would give. Such bytes are not valid
    // UTF-8, so the two do not compare equal.
    std::vector<std::uint16_t> const lone{0xd800};
    struct Case {
        Utf16String string;
        std::string text;
        bool equal;
    } const cases[] = {
        {Utf16String::from_utf8("short"), "short", true},
        {Utf16String::from_utf8("short"), "shorter", false},
        {Utf16String::from_utf8("caf\xC3\xA9"), "caf\xC3\xA9", true},
        {Utf16String::from_utf8("caf\xC3\xA9"), "cafe", false},
        {Utf16String::from_utf16(pair), "x\xF0\x9F\x98\x80", true},
        {Utf16String::from_utf16(pair), "x\xF0\x9F\x98", false},
        {Utf16String::from_utf16(lone), "\xED\xA0\x80", false},
    };
    for (auto const& test : cases)
        EXPECT_EQ(test.string.equals_utf8(test.text), test.equal) << test.text;
}

TEST(SecondHalfUtf16String, DisplaysAsPaddedUtf8)
{
    std::vector<std::uint16_t> const units{0xd800, 0xe9, 0xd83d, 0xde00};
    std::ostringstream stream;
    // Width counts code points, not units or bytes. The lone surrogate becomes U+FFFD and the pair
    // is one character, so the text has three characters and gets three dots to reach six. The
    // closing bracket is unpadded, which shows that printing the string used up the width.
    stream << '[' << std::setw(6) << std::setfill('.') << Utf16String::from_utf16(units) << ']';
    // Four characters fill a width of four, although they take five bytes, so nothing is added.
    stream << '[' << std::left << std::setw(4) << Utf16String::from_utf8("caf\xC3\xA9") << "]";
    EXPECT_EQ(stream.str(), "[...\xEF\xBF\xBD\xC3\xA9\xF0\x9F\x98\x80][caf\xC3\xA9]");
}

TEST(SecondHalfUtf16String, InterningGivesOneWord)
{
    auto from_utf8 = Utf16String::interned_from_utf8("an interned text");
    std::string const text = "an interned text";
    std::vector<std::uint16_t> const units(text.begin(), text.end());
    auto from_units = Utf16String::interned_from_utf16(units);
    auto from_string = Utf16String::from_utf16(units).interned();
    // Equal raw words mean that equal texts share one block, whichever way they were interned.
    EXPECT_EQ(from_utf8.raw_identity(), from_units.raw_identity());
    EXPECT_EQ(from_utf8.raw_identity(), from_string.raw_identity());
    // Short strings with the same text have the same word even when one of them was never
    // interned.
    EXPECT_EQ(Utf16String::interned_from_utf8("tiny").raw_identity(), Utf16String::from_utf8("tiny").raw_identity());
}

TEST(SecondHalfUtf16String, AppendsTheWellFormedPrefixAsUtf8)
{
    // The byte already present shows that the function appends and does not overwrite.
    ak::Vector<std::uint8_t> bytes{'>'};
    std::vector<std::uint16_t> const units{'a', 0xe9, 0xd83d, 0xde00, 0xdc00, 'b'};
    // The result counts units consumed, not bytes written. 'a', 0xe9 and the pair make four units
    // and seven bytes. The unpaired 0xdc00 ends the run, so 'b' is never reached.
    EXPECT_EQ(ak::append_utf16_as_utf8(bytes, units), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ">a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(ak::validate_utf16(units));
}

TEST(SecondHalfUtf16String, Base64ThroughTheFirstHalf)
{
    // The four characters before the '!' decode to "Man" and are kept despite the error. The
    // position is the index of the offending character, 4.
    auto decoded = ak::decode_base64("TWFu!", ak::Base64Alphabet::Standard, ak::LastChunkHandling::Loose, 16);
    EXPECT_EQ(decoded.error, ak::Base64Error::InvalidCharacter);
    EXPECT_EQ(decoded.position, 4u);
    EXPECT_EQ(std::string(decoded.bytes.begin(), decoded.bytes.end()), "Man");

    // '-' is 62, '_' is 63 and '8' is 60, which gives the 18 bits 111110 111111 111100. The first
    // sixteen are FB FF, and the two left over are zero. The missing padding is accepted in loose
    // handling.
    decoded = ak::decode_base64(Utf16String::from_utf8("-_8"), ak::Base64Alphabet::Url, ak::LastChunkHandling::Loose);
    EXPECT_FALSE(decoded.error.has_value());
    EXPECT_EQ(decoded.bytes, (ak::Vector<std::uint8_t>{0xfb, 0xff}));

    std::vector<std::uint8_t> const bytes{'M'};
    // One byte needs two characters and two padding signs. The last argument leaves the padding
    // out.
    EXPECT_TRUE(ak::encode_base64(bytes, ak::Base64Alphabet::Standard, false).equals_utf8("TQ=="));
    EXPECT_TRUE(ak::encode_base64(bytes, ak::Base64Alphabet::Standard, true).equals_utf8("TQ"));
}

TEST(SecondHalfUtf16String, StackBoundsAreKnownPerThread)
{
    int local = 0;
    auto lowest = ak::thread_stack_lowest_address();
    ASSERT_TRUE(lowest.has_value());
    // The stack grows downwards, so a local variable lies above the lowest address.
    EXPECT_LT(*lowest, reinterpret_cast<std::uintptr_t>(&local));
    EXPECT_EQ(ak::thread_stack_lowest_address(), lowest);
    std::optional<std::uintptr_t> other;
    std::thread{[&] { other = ak::thread_stack_lowest_address(); }}.join();
    ASSERT_TRUE(other.has_value());
    // The calling thread is alive while the other one runs, so their stacks cannot overlap and the
    // two bounds have to differ.
    EXPECT_NE(*other, *lowest);
}

TEST(SecondHalfUtf16String, ScratchHeapGuardRestoresTheDefaultHeap)
{
    auto* const default_heap = mi_heap_get_default();
    {
        auto guard = ak::use_scratch_heap();
        auto* const scratch_heap = mi_heap_get_default();
        EXPECT_NE(scratch_heap, default_heap);
        // Declared after the guard, so it is destroyed first and its memory is released while the
        // scratch heap is still the default.
        ak::Vector<int> numbers(1000, 1);
        EXPECT_TRUE(mi_heap_check_owned(scratch_heap, numbers.data()));
        EXPECT_FALSE(mi_heap_check_owned(default_heap, numbers.data()));
    }
    EXPECT_EQ(mi_heap_get_default(), default_heap);
    // Collecting with the scratch heap still the default would stop.
    ak::collect_heaps();
}

TEST(SecondHalfUtf16String, ARawZeroIsAPanicThatEndsTheProcessAtTheEntryPoint)
{
    auto outcome = TestSupport::run_in_child([] {
        // Zero is not a valid raw word, so adopting it panics. The guard turns that into an abort,
        // and the message has already reached standard error by then.
        ak::guard_entry_point([] { (void)Utf16String::adopt_raw_identity(0); });
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("raw AK strings are never zero"), std::string::npos) << outcome.standard_error;
}
