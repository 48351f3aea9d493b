/*
 * Checks the JSON reader with tables of exact error texts, with documents that must read to given
 * values, and by comparison with nlohmann::json on 20000 generated documents. The generator builds
 * valid values and the test damages about half of them by one edit; both parsers must then agree
 * on what is JSON. Many syntax cases use a member x that the record does not know, which shows
 * that skipped values are checked too.
 */
#include "ServiceTestHelpers.h"
#include <LibWebRTC/Service/RTCSessionDescription.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

// The reader is reached through the records that use it; the session
// description is the smallest of them.

using webrtc::RTCSdpType;
using webrtc::RTCSessionDescription;

TEST(JsonReader, SyntaxErrorsNameTheirPlace)
{
    struct Case {
        std::string json;
        char const* error;
    };
    // Columns count bytes from 1 within the line. At the end of input they give the last byte
    // read, so the empty document has column 0. A lone surrogate is placed at its last hex digit,
    // column 12, but an escape that follows is read first, giving column 18. 1e400 sits in sdp
    // because a number in an unknown member is checked only for syntax and would pass.
    Case const cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"type")", "EOF while parsing an object at line 1 column 7"},
        {R"({"type" 1)", "expected `:` at line 1 column 9"},
        {R"({"type":"offer" "sdp")", "expected `,` or `}` at line 1 column 17"},
        {R"({"type":"offer",})", "trailing comma at line 1 column 17"},
        {R"({"type":"offer",)", "EOF while parsing a value at line 1 column 16"},
        {R"({"type":"off)", "EOF while parsing a string at line 1 column 12"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        {R"({"x":[1)", "EOF while parsing a list at line 1 column 7"},
        {R"({"x":tru})", "expected ident at line 1 column 9"},
        {R"({"x":nul)", "EOF while parsing a value at line 1 column 8"},
        {R"({"x":01})", "invalid number at line 1 column 7"},
        {R"({"x":-})", "invalid number at line 1 column 7"},
        {R"({"x":1.})", "invalid number at line 1 column 8"},
        {R"({"x":1e})", "invalid number at line 1 column 8"},
        {R"({"x":@})", "expected value at line 1 column 6"},
        {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
        {R"({"x":"\u12G4"})", "invalid escape at line 1 column 11"},
        {R"({"x":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 12"},
        {R"({"x":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 18"},
        {R"({"x":"\udc00"})", "lone trailing surrogate in hex escape at line 1 column 12"},
        {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        {"{\"x\":\"a\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 8"},
        {R"({"sdp":1e400})", "number out of range at line 1 column 12"},
        {R"({"type":"offer","sdp":""}x)", "trailing characters at line 1 column 26"},
        {"{\"type\":\"offer\",\n\"sdp\":\n7}", "invalid type: integer `7`, expected a string at line 3 column 1"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(error_text_of(RTCSessionDescription::from_json(test_case.json)), test_case.error) << test_case.json;
}

TEST(JsonReader, RecordMappingErrors)
{
    struct Case {
        std::string json;
        char const* error;
    };
    // The type may be a string or an object with one member whose value is null, so the value 1, a
    // second member and an empty object each fail in their own way. -2.50 is reported by its
    // value, without the last zero. "(no error)" is what error_text_of gives for a success.
    Case const cases[] = {
        {"{}", "missing field `type` at line 1 column 2"},
        {R"({"type":"offer"})", "missing field `sdp` at line 1 column 16"},
        {R"({"sdp":"","sdp":""})", "duplicate field `sdp` at line 1 column 15"},
        {R"({"type":"Offer","sdp":""})", "unknown variant `Offer`, expected one of `Unspecified`, `offer`, `pranswer`, `answer`, `rollback` at line 1 column 15"},
        {R"({"type":5,"sdp":""})", "invalid type: integer `5`, expected enum RTCSdpType at line 1 column 9"},
        {R"({"type":{"answer":1},"sdp":""})", "invalid type: integer `1`, expected unit variant at line 1 column 19"},
        {R"({"type":{"answer":null,"x":null},"sdp":""})", "expected `}` at line 1 column 23"},
        {R"({"type":{},"sdp":""})", "key must be a string at line 1 column 10"},
        {R"({"type":"offer","sdp":null})", "invalid type: null, expected a string at line 1 column 26"},
        {R"({"type":"offer","sdp":true})", "invalid type: boolean `true`, expected a string at line 1 column 26"},
        {R"({"type":"offer","sdp":-2.50})", "invalid type: floating point `-2.5`, expected a string at line 1 column 27"},
        {R"({"type":"offer","sdp":["a"]})", "invalid type: sequence, expected a string at line 1 column 23"},
        {R"({"type":"offer","sdp":"a\"b"} )", "(no error)"},
        {R"(["answer"])", "invalid length 1, expected struct RTCSessionDescription with 2 elements at line 1 column 10"},
        {R"("offer")", R"(invalid type: string "offer", expected struct RTCSessionDescription at line 1 column 7)"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(error_text_of(RTCSessionDescription::from_json(test_case.json)), test_case.error) << test_case.json;
}

TEST(JsonReader, ReadsEscapesKeysAndBothForms)
{
    struct Case {
        std::string json;
        RTCSdpType type;
        std::string sdp;
    };
    Case const cases[] = {
        {R"({"type":"answer","sdp":"a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000"})", RTCSdpType::Answer,
            std::string{"a\"b\\c/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 18}},
        {R"({"typ\u0065":"rollback","sdp":""})", RTCSdpType::Rollback, ""},
        {R"({"sdp":"v=0","type":"pranswer"})", RTCSdpType::Pranswer, "v=0"},
        {R"({"type":{"offer":null},"sdp":"x"})", RTCSdpType::Offer, "x"},
        {R"({"type" : { "Unspecified" : null } , "sdp" : "" })", RTCSdpType::Unspecified, ""},
        {R"(["answer","v=0"])", RTCSdpType::Answer, "v=0"},
        {"{\"type\":\"offer\",\"sdp\":\"\xC3\xA9\"}", RTCSdpType::Offer, "\xC3\xA9"},
    };
    for (auto const& test_case : cases) {
        auto description = RTCSessionDescription::from_json(test_case.json);
        ASSERT_FALSE(description.is_error()) << test_case.json << ": " << error_text_of(description);
        EXPECT_EQ(description.value().type, test_case.type) << test_case.json;
        EXPECT_EQ(text_of(description.value().sdp), test_case.sdp) << test_case.json;
    }
}

TEST(JsonReader, NestsAtMost127Levels)
{
    for (size_t depth : {126u, 127u, 128u, 5000u}) {
        // The record itself is level 1, so depth - 1 arrays reach the wanted depth.
        std::string const value = std::string(depth - 1, '[') + std::string(depth - 1, ']');
        auto const json = R"({"type":"offer","sdp":"","x":)" + value + "}";
        auto const description = RTCSessionDescription::from_json(json);
        EXPECT_EQ(description.is_error(), depth > 127) << depth;
        if (depth > 127) {
            // The 127th bracket opens level 128. The first is at index 29, so the column is 29 +
            // 127 = 156, and a depth of 5000 stops at the same place.
            EXPECT_EQ(error_text_of(description), "recursion limit exceeded at line 1 column " + std::to_string(json.find('[') + 127)) << depth;
        }
    }
}

namespace {

// Random JSON values, some of them damaged by one edit.
class JsonGenerator {
public:
    explicit JsonGenerator(unsigned seed)
        : m_random(seed)
    {
    }

    std::string value(int depth = 0)
    {
        // Beyond depth 4 only cases 0 to 4 can be drawn, none of which has children. This ends the
        // recursion and keeps values far below the reader's nesting limit.
        switch (pick(depth > 4 ? 5 : 7)) {
        case 0:
            return "null";
        case 1:
            return pick(2) ? "true" : "false";
        case 2:
            return number();
        case 3:
        case 4:
            return string();
        case 5: {
            std::string array = "[";
            for (int i = 0, count = pick(4); i < count; ++i)
                array += (i ? "," : "") + space() + value(depth + 1) + space();
            return array + "]";
        }
        default: {
            std::string object = "{";
            for (int i = 0, count = pick(4); i < count; ++i)
                object += (i ? "," : "") + space() + string() + space() + ":" + value(depth + 1);
            return object + "}";
        }
        }
    }

    // The position may be one past the end, where only insertion has an effect. The result can
    // still be valid JSON, for instance after an added space, so callers must not take it to be
    // broken.
    void damage(std::string& text)
    {
        static constexpr char const alphabet[] = "{}[],:\"\\/ \n0123456789-+.eEtrufalsn\x01\x7f\xc3\xa9\xed\xa0\x80\xff";
        size_t const position = m_random() % (text.size() + 1);
        // Minus one keeps the literal's terminating NUL out of the choice.
        char const replacement = alphabet[m_random() % (sizeof(alphabet) - 1)];
        switch (pick(3)) {
        case 0:
            text.insert(position, 1, replacement);
            break;
        case 1:
            if (position < text.size())
                text.erase(position, 1);
            break;
        default:
            if (position < text.size())
                text[position] = replacement;
        }
    }

    // Gives 0 to count - 1; count must be positive, since a remainder by 0 is undefined.
    int pick(int count) { return static_cast<int>(m_random() % static_cast<unsigned>(count)); }

private:
    std::string space()
    {
        static constexpr char const* spaces[] = {"", "", " ", "\t", "\r\n"};
        return spaces[pick(5)];
    }

    std::string number()
    {
        static constexpr char const* numbers[] = {"0", "-0", "7", "-12", "3.25", "1e5", "-2.5E-3", "18446744073709551616", "1E+2", "0.0"};
        return numbers[pick(10)];
    }

    std::string string()
    {
        // Each piece is complete JSON source, and the surrogate pair is a single piece, so any mix
        // of them is valid. Object keys come from here too and may repeat.
        static constexpr char const* pieces[] = {"a", "\\\"", "\\\\", "\\/", "\\n", "\\u00e9", "\\ud83d\\ude00", "\xc3\xa9", " ", "\\t"};
        std::string text = "\"";
        for (int i = 0, count = pick(4); i < count; ++i)
            text += pieces[pick(10)];
        return text + "\"";
    }

    // Every draw advances this state, so adding or moving a call to pick changes the later
    // documents for the same seed.
    std::mt19937 m_random;
};

// The other parser also refuses a number beyond the double range, where a
// skipped member's number is only checked for its syntax here.
bool refused_only_for_range(std::string const& json)
{
    try {
        // One edit can make such a number: removing the comma from 1e5,18446744073709551616 leaves
        // a huge exponent. Parsing stops there, so the result relies on the rest being valid, as
        // it is after a single edit. The out_of_range handler must come before that of its base
        // class.
        [[maybe_unused]] auto const parsed = nlohmann::json::parse(json);
    } catch (nlohmann::json::out_of_range const&) {
        return true;
    } catch (nlohmann::json::exception const&) {
    }
    return false;
}

}

TEST(JsonReader, AcceptsWhatAnotherParserAccepts)
{
    // A value in a member that the record does not know is only checked for
    // syntax: the reader must accept exactly the documents that are JSON.
    JsonGenerator generator{41};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        auto value = generator.value();
        if (generator.pick(2))
            generator.damage(value);
        // The members around the value are complete and well formed, so a refusal stems from the
        // value.
        auto const json = R"({"type":"offer","x":)" + value + R"(,"sdp":""})";
        bool const ours = !RTCSessionDescription::from_json(json).is_error();
        ASSERT_EQ(ours, nlohmann::json::accept(json) || refused_only_for_range(json)) << json << "\n"
                                                                                      << error_text_of(RTCSessionDescription::from_json(json));
        accepted += ours;
    }
    // Both outcomes must be well represented for the comparison to mean much.
    EXPECT_GT(accepted, 5000);
    // About 10000 rounds leave the value whole and should be accepted. Some damaged values stay
    // valid as well, so the count lies above that half but must not come near 20000.
    EXPECT_LT(accepted, 18000);
}
