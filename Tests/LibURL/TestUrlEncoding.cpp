/*
 * Checks percent-encoding and decoding, form serialization and data URLs against expected strings
 * written out by hand. The encoding table goes through encoded(), which feeds one text to the
 * library in each form that InputForms offers and expects the same output from all. Encodings are
 * first looked up by label, and the name found is what the encoder receives.
 */
#include "UrlTestHelpers.h"
#include <ExpectPanic.h>
#include <LibURL/SecondHalf/textcodec.h>
#include <LibURL/SecondHalf/url/percent_encoding.h>
#include <gtest/gtest.h>

namespace {

using url::PercentEncodeSet;

std::string encoded(std::string_view utf8, PercentEncodeSet set, bool space_as_plus = false, std::string_view encoding = url::utf8_encoding_name)
{
    std::string result;
    InputForms const forms{utf8};
    for (auto const& view : forms.views()) {
        ak::String out;
        url::percent_encode_after_encoding(encoding, view, set, space_as_plus, out);
        // The first output that is not empty becomes the yardstick for the views after it; a
        // mismatch prints the view that caused it.
        if (result.empty())
            result = std::string(out);
        EXPECT_EQ(std::string_view(out), result) << testing::PrintToString(view);
    }
    return result;
}

// Which printable ASCII characters each set holds, spelled out apart from
// the tables in the library.
TEST(UrlEncoding, SetsHoldExactlyTheirCharacters)
{
    struct Case {
        PercentEncodeSet set;
        // Only printable ASCII is listed, because controls, U+007F and everything above belong to
        // every set; hence C0Control has an empty list.
        std::string_view members;
    } const cases[] = {
        {PercentEncodeSet::C0Control, ""},
        {PercentEncodeSet::Fragment, " \"<>`"},
        {PercentEncodeSet::Query, " \"#<>"},
        {PercentEncodeSet::SpecialQuery, " \"#'<>"},
        {PercentEncodeSet::Path, " \"#<>?^`{}"},
        {PercentEncodeSet::Userinfo, " \"#/:;<=>?@[\\]^`{|}"},
        {PercentEncodeSet::Component, " \"#$%&+,/:;<=>?@[\\]^`{|}"},
        {PercentEncodeSet::FormUrlencoded, " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
    };
    for (auto const& c : cases) {
        // Goes one by one up to U+0100, then in steps of 0x101 (U+0201, U+0302), so the low byte
        // keeps changing and a lookup that used only that byte would be caught.
        for (char32_t code_point = 0; code_point < 0x110000; code_point += code_point < 0x100 ? 1 : 0x101) {
            // The range tests must come first: U+2120, which the loop visits, would be cut to a
            // space by the cast and searched for in the list.
            bool const expected = code_point < 0x20 || code_point > 0x7E || c.members.find(static_cast<char>(code_point)) != std::string_view::npos;
            EXPECT_EQ(url::is_in_percent_encode_set(code_point, c.set), expected) << static_cast<int>(c.set) << " U+" << std::hex << static_cast<std::uint32_t>(code_point);
        }
    }
}

TEST(UrlEncoding, EncodesAfterConvertingToTheEncoding)
{
    struct Case {
        char const* text;
        PercentEncodeSet set;
        bool space_as_plus;
        char const* encoding;
        // A character the encoding lacks becomes a decimal reference whose "&", "#" and ";" are
        // encoded as well: U+4E00 is 19968, hence "%26%2319968%3B". U+1F600 gives the single
        // number 128512, not one for each UTF-16 surrogate. With space_as_plus a space turns into
        // "+", and a real "+" into "%2B", so the two stay distinct.
        char const* expected;
    } const cases[] = {
        {"\xE2\x82\xAC \xC3\xBC", PercentEncodeSet::Query, false, "windows-1252", "%80%20%FC"},
        {"\xE2\x82\xAC \xC3\xBC", PercentEncodeSet::FormUrlencoded, true, "windows-1252", "%80+%FC"},
        {"\xE4\xB8\x80", PercentEncodeSet::Query, false, "windows-1252", "%26%2319968%3B"},
        {"a\xF0\x9F\x98\x80z", PercentEncodeSet::Query, false, "iso-8859-2", "a%26%23128512%3Bz"},
        {"\xE3\x81\x82", PercentEncodeSet::Query, false, "Shift_JIS", "%82%A0"},
        {"\xC3\xA9~+ ", PercentEncodeSet::FormUrlencoded, true, "UTF-8", "%C3%A9%7E%2B+"},
        {"\xC3\xA9~", PercentEncodeSet::Component, false, "UTF-8", "%C3%A9~"},
    };
    for (auto const& c : cases) {
        auto const encoding = url::output_encoding_for_label(c.encoding);
        // An unknown label gives no value, so the test stops here before the dereference below.
        ASSERT_TRUE(encoding) << c.encoding;
        EXPECT_EQ(encoded(c.text, c.set, c.space_as_plus, *encoding), c.expected) << c.text << " in " << c.encoding;
    }
    // The Encoding Standard writes UTF-8 for UTF-16 and for the replacement encoding, of which
    // iso-2022-kr is a label.
    EXPECT_EQ(url::output_encoding_for_label("utf-16be"), url::utf8_encoding_name);
    EXPECT_EQ(url::output_encoding_for_label("iso-2022-kr"), url::utf8_encoding_name);
    EXPECT_EQ(url::output_encoding_for_label("latin1"), "windows-1252");
    EXPECT_EQ(url::output_encoding_for_label("nonsense"), std::nullopt);

    // A lone surrogate has no UTF-8 form, so it is given as UTF-16 and must come out as U+FFFD,
    // the bytes EF BF BD.
    std::u16string const lone{u"\xD800"};
    ak::String out;
    url::utf8_percent_encode(url::InputView::utf16(lone), PercentEncodeSet::C0Control, false, out);
    EXPECT_EQ(out, "%EF%BF%BD");
}

TEST(UrlEncoding, DecodesPercentSequencesAndFormValues)
{
    struct Case {
        char const* input;
        // A view with a length, since the null byte decoded from "%00" would end a plain C string.
        // In "%%41" the first "%" is not followed by two hex digits and stays, and the second one
        // yields "A".
        std::string_view expected;
    } const cases[] = {
        {"%zz", "%zz"},
        {"a%4", "a%4"},
        {"%4a%4A", "JJ"},
        {"%%41", "%A"},
        {"%00", std::string_view("\0", 1)},
    };
    for (auto const& c : cases)
        EXPECT_EQ(std::string_view(url::percent_decode_bytes(c.input)), c.expected) << c.input;
    // The Latin-1 byte E9 comes out as UTF-8. The literal is split because "\xA9A" would be read
    // as one longer hex escape.
    EXPECT_EQ(url::percent_decode_view(url::InputView::latin1("\xE9%41")), "\xC3\xA9"
                                                                           "A");
    EXPECT_EQ(url::decode_form_urlencoded_value("a+b%20c%FF"), "a b c\xEF\xBF\xBD");
    // "%2B" stays a plus, so "+" is turned into a space before the percent sequences are decoded.
    // ED A0 80 would be a surrogate, which UTF-8 forbids, and each of its three bytes becomes a
    // U+FFFD.
    EXPECT_EQ(url::decode_form_urlencoded_value("%2B%ED%A0%80"), "+\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UrlEncoding, SerializesFormsAndBuildsDataUrls)
{
    InputForms const a_b{std::string_view("a b")};
    InputForms const c_d{std::string_view("c&d")};
    InputForms const empty{std::string_view("")};
    for (std::size_t form = 0; form < 2; ++form) {
        std::pair<url::InputView, url::InputView> const pairs[] = {{a_b.views()[form], c_d.views()[form]}, {empty.views()[form], empty.views()[form]}};
        // The "&" within the value is escaped so that it cannot pass for a separator, and an empty
        // name with an empty value still leaves its "=".
        EXPECT_EQ(url::serialize_form_urlencoded("utf-8", pairs), "a+b=c%26d&=");
    }
    // Name and value come in different input encodings, UTF-8 and Latin-1, and both end up as
    // windows-1252 bytes.
    std::pair<url::InputView, url::InputView> const euro[] = {{url::InputView(std::string_view("\xE2\x82\xAC")), url::InputView::latin1("\xFC")}};
    EXPECT_EQ(url::serialize_form_urlencoded("windows-1252", euro), "%80=%FC");
    EXPECT_EQ(url::serialize_form_urlencoded("utf-8", {}), "");

    EXPECT_TRUE(TestSupport::stops_with_panic([] {
        // A null pointer with a length of 2 must stop the process with the message below.
        std::pair<url::InputView, url::InputView> const pairs[] = {{url::InputView(url::InputEncoding::Utf16, nullptr, 2), url::InputView()}};
        (void)url::serialize_form_urlencoded("utf-8", pairs);
    },
        "a non-empty slice from a null pointer"));

    auto const data = url::create_data_url("text/plain", "a b", false);
    EXPECT_EQ(data.serialize(), "data:text/plain,a%20b");
    EXPECT_TRUE(data.has_opaque_path());
    // With the last argument true the body is already base64 and is only marked as such; it is not
    // encoded here.
    EXPECT_EQ(url::create_data_url("image/png", "AA==", true).serialize(), "data:image/png;base64,AA==");
    // Left as they are, "#" and "?" would start a fragment or a query and cut the body short.
    EXPECT_EQ(url::create_data_url("text/plain", "#?\xC3\xA9", false).serialize(), "data:text/plain,%23%3F%C3%A9");
}

}
