/*
 * Checks how ByteString stores bytes with a length and a terminating NUL, and how it hashes,
 * compares, cuts, splits, searches and formats them. Tables pair inputs with expected results, and
 * comparing the addresses of impls tells shared storage from copies. Calls that break a range rule
 * run through a helper that expects the failed condition's text.
 */
#include <AK/ByteString.h>
#include <AK/String.h>
#include <AK/StringBuilder.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using TestSupport::stops_verifying;

// Copies the views into owned strings, which compare directly with the expected lists.
static std::vector<std::string> texts_of(Vector<StringView> const& parts)
{
    std::vector<std::string> texts;
    for (auto part : parts)
        texts.emplace_back(part.begin(), part.end());
    return texts;
}

TEST(ByteString, EveryEmptyByteStringSharesTheStaticImpl)
{
    auto const* empty = &ByteStringImpl::empty();
    ByteString const cases[] = {
        ByteString{},
        ByteString{static_cast<char const*>(nullptr)},
        ByteString{""},
        ByteString{"\r\n", ShouldChomp::Chomp},
        ""sv.to_byte_string(),
        StringBuilder{}.to_byte_string(),
        ByteString::formatted("{}", ""sv),
        ByteString{"abc"}.substring(7, 0),
    };
    for (auto const& string : cases) {
        // Comparing addresses, not text, shows that these ways of building end at the one shared
        // impl and not at one of their own.
        EXPECT_EQ(&string.impl(), empty);
        EXPECT_EQ(string.hash(), 0u);
        EXPECT_EQ(*string.characters(), '\0');
    }

    ByteString moved_from{"taken"};
    ByteString const taker{move(moved_from)};
    EXPECT_EQ(taker, "taken");
    // The source of a move is left on the shared empty impl, so it can still be read and assigned.
    EXPECT_EQ(&moved_from.impl(), empty);
    moved_from = "usable again"sv;
    EXPECT_EQ(moved_from, "usable again");
}

TEST(ByteString, BytesAreKeptWithATerminatingNul)
{
    struct {
        StringView bytes;
        ShouldChomp chomp;
        StringView expected;
    } const cases[] = {
        {"abc\r\n\0"sv, ShouldChomp::Chomp, "abc"sv},
        {"abc\r\n\0"sv, ShouldChomp::NoChomp, "abc\r\n\0"sv},
        {"a\0b\n"sv, ShouldChomp::Chomp, "a\0b"sv},
        {"\xff\xfe"sv, ShouldChomp::NoChomp, "\xff\xfe"sv},
    };
    // Chomping strips carriage returns, newlines and NULs from the end only, so the NUL between a
    // and b stays. The inputs are views with a length, which keeps the NULs in the literals.
    for (auto const& [bytes, chomp, expected] : cases) {
        ByteString const string{bytes, chomp};
        EXPECT_EQ(string.view(), expected);
        EXPECT_EQ(string.characters()[string.length()], '\0');
    }
    EXPECT_EQ(ByteString("line\n", ShouldChomp::Chomp), "line");
}

TEST(ByteString, HashesLikeString)
{
    auto const text = "caf\xc3\xa9 and more text"sv;
    EXPECT_EQ(ByteString{text}.hash(), MUST(String::from_utf8(text)).hash());
    EXPECT_EQ(ByteString{"abc"}.hash(), 0xED131F5Bu);
}

TEST(ByteString, ComparesWithByteStringsViewsAndCStrings)
{
    ByteString const ab{"ab"};
    ByteString const empty;
    EXPECT_EQ(ab, ByteString{"ab"});
    EXPECT_NE(ab, ByteString{"abc"});
    EXPECT_EQ(ab, "ab"sv);
    EXPECT_FALSE(ab == "abc");
    // Here the C string ends first, in the line above the byte string does; a match needs both to
    // end together.
    EXPECT_FALSE(ab == "a");
    EXPECT_TRUE(ab == "ab");
    // A null pointer is not read as text: it differs from ab and equals the empty byte string.
    EXPECT_FALSE(ab == static_cast<char const*>(nullptr));
    EXPECT_TRUE(empty == static_cast<char const*>(nullptr));
    EXPECT_TRUE(empty == "");
    // A NUL inside the byte string ends the C string early.
    EXPECT_FALSE(ByteString{"a\0b"sv} == "a");
}

TEST(ByteString, SubstringsAreCopiesAndViewsAreNot)
{
    ByteString const abc{"abc"};
    // The copy gives bc its own terminating NUL; a view of a middle part would be followed by the
    // rest of the text.
    auto const bc = abc.substring(1, 2);
    EXPECT_EQ(bc, "bc");
    EXPECT_NE(&bc.impl(), &abc.impl());
    EXPECT_EQ(bc.characters()[2], '\0');
    EXPECT_EQ(abc.substring_view(1, 1).characters_without_null_termination(), abc.characters() + 1);
    // Starting right at the length is allowed; one further, at 4, stops.
    EXPECT_EQ(abc.substring_view(3), ""sv);

    EXPECT_TRUE(stops_verifying([&] { (void)abc.substring(2, 2); }, "start + length <= m_impl->length()", "AK/ByteString.cpp"));
    // SIZE_MAX plus 2 wraps to 1, which would pass the length test, so overflow is checked
    // separately.
    EXPECT_TRUE(stops_verifying([&] { (void)abc.substring(SIZE_MAX, 2); }, "!Checked<size_t>::addition_would_overflow(start, length)", "AK/ByteString.cpp"));
    EXPECT_TRUE(stops_verifying([&] { (void)abc.substring_view(1, 3); }, "start + length <= m_impl->length()", "AK/ByteString.cpp"));
    EXPECT_TRUE(stops_verifying([&] { (void)abc.substring_view(4); }, "start <= length()", "AK/ByteString.cpp"));
}

TEST(ByteString, SplitViewKeepsWhatItIsTold)
{
    struct {
        StringView text;
        SplitBehavior behavior;
        std::vector<std::string> parts;
    } const cases[] = {
        {"/a//b/"sv, SplitBehavior::Nothing, {"a", "b"}},
        {"/a//b/"sv, SplitBehavior::KeepEmpty, {"", "a", "", "b", ""}},
        {"/a//b/"sv, SplitBehavior::KeepTrailingSeparator, {"a/", "b/"}},
        {"/a//b/"sv, SplitBehavior::KeepEmpty | SplitBehavior::KeepTrailingSeparator, {"/", "a/", "/", "b/", ""}},
        {"a"sv, SplitBehavior::KeepEmpty, {"a"}},
        {""sv, SplitBehavior::KeepEmpty, {}},
    };
    // In /a//b/ the separators stand at 0, 2, 3 and 5, so keeping empty parts gives five. Keeping
    // the separators alone still drops a part with no text before its separator; with both flags
    // those appear as lone slashes. The character and predicate forms must agree.
    for (auto const& [text, behavior, parts] : cases) {
        ByteString const string{text};
        EXPECT_EQ(texts_of(string.split_view('/', behavior)), parts) << std::string(text.begin(), text.end());
        EXPECT_EQ(texts_of(string.split_view([](char c) { return c == '/'; }, behavior)), parts);
    }
    // The two digits in a row enclose an empty part, which is dropped by default.
    EXPECT_EQ(texts_of(ByteString{"a1b22c"}.split_view([](char c) { return c >= '0' && c <= '9'; })), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ByteString, SearchesFollowTheStringUtilities)
{
    ByteString const text{"Hello World"};
    EXPECT_TRUE(text.starts_with("hello"sv, CaseSensitivity::CaseInsensitive));
    EXPECT_FALSE(text.starts_with("hello"sv));
    EXPECT_TRUE(text.ends_with('d'));
    EXPECT_TRUE(text.contains("O W"sv, CaseSensitivity::CaseInsensitive));
    EXPECT_FALSE(ByteString{}.contains(""sv));
    // There is no first character to compare, so the answer is false.
    EXPECT_FALSE(ByteString{}.starts_with('a'));
}

TEST(ByteString, FormattedTextBecomesAByteString)
{
    std::string const long_text(400, 'z');
    auto const string = ByteString::formatted("{}:{:04}:{}", "x"sv, 7, StringView{long_text.data(), long_text.size()});
    // Reading up to the first NUL must give the whole text, so this also checks the terminator
    // after a long result; 7 padded to four digits is 0007.
    EXPECT_EQ(std::string(string.characters()), "x:0007:" + long_text);
    EXPECT_EQ(ByteString::formatted("[{:>4}]", ByteString{"ab"}), "[  ab]");
}
