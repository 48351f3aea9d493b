/*
 * Calls the flat URL functions with plain pointers and lengths and checks what they hand to their
 * callbacks. A call gets a context pointer, and a capture function copies what arrives into a
 * local struct that the test reads once the call has returned. Text becomes an owned record
 * through parse or parsed, goes through a setter in edited, and is compared as one whole
 * serialization. Hosts, forms, origins and registrable domains follow the same pattern with
 * capture functions of their own. The last two tests check reference counts on blob entries and
 * that malformed input ends in a panic with a known message.
 */
#include "OwnedUrlRecord.h"
#include <AK/NonnullRefPtr.h>
#include <ExpectPanic.h>
#include <LibURL/BlobUrlEntry.h>
#include <LibURL/FFI/URL.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// The flat entries, called as the first half calls them.

namespace {

// Borrows the characters, so the text must outlive the call that reads the view. Only the first
// pointer is set, which makes the length a count of UTF-8 bytes.
TextViewFFI utf8(std::string_view text) { return {reinterpret_cast<uint8_t const*>(text.data()), nullptr, nullptr, text.size()}; }

using OwnedRecord = OwnedUrlRecord;

// Tells three outcomes apart: no callback (calls is 0), a reported failure (calls is 1, record
// empty) and a result (calls is 1, record set).
struct Captured {
    int calls{0};
    std::optional<OwnedRecord> record;
};

// Failure arrives as a null record, so the count goes up before the null check. The record is
// copied because the tests read it after the callback has returned.
void capture_record(void* context, URLRecordFFI const* record)
{
    auto& captured = *static_cast<Captured*>(context);
    ++captured.calls;
    if (!record)
        return;
    captured.record = OwnedRecord::copy_of(*record);
}

// Also checks the contract of url_parse on each use: one callback whether or not the input parses,
// and a return value that is true exactly when a record was delivered.
std::optional<OwnedRecord> parse(std::string_view input, URLRecordFFI const* base = nullptr)
{
    Captured captured;
    bool const ok = url_parse(base, nullptr, 0, &captured, capture_record, utf8(input));
    EXPECT_EQ(captured.calls, 1);
    EXPECT_EQ(ok, captured.record.has_value());
    return captured.record;
}

// A failed parse marks the test as failed but does not stop it; the caller goes on with a default
// record.
OwnedRecord parsed(std::string_view input)
{
    auto record = parse(input);
    EXPECT_TRUE(record) << input;
    return record ? std::move(*record) : OwnedRecord{};
}

// No URL starts with "<", so one string comparison covers both the result and the failure.
std::string href(std::optional<OwnedRecord> const& record) { return record ? record->text : "<failure>"; }

// Runs one setter on a freshly parsed record. The edit must pass the given Captured as context
// together with capture_record, since the count of one callback is checked here for all setters.
template<typename Edit>
std::string edited(std::string_view input, Edit edit)
{
    auto record = parsed(input);
    Captured captured;
    edit(record.get(), &captured);
    EXPECT_EQ(captured.calls, 1);
    return href(captured.record);
}

TEST(UrlEntries, ParseAndEditRecords)
{
    EXPECT_EQ(href(parse("http://h/a/../b")), "http://h/b");
    EXPECT_EQ(href(parse("http://[")), "<failure>");
    auto base = parsed("http://h/a/b");
    EXPECT_EQ(href(parse("c", base.get())), "http://h/a/c");

    // The inner lambda runs after the outer one has returned, so it holds text and length by
    // value. The pointer itself matters: null and "" both come with length 0 but mean different
    // things.
    auto const set_query = [](char const* text, size_t length) {
        return [=](URLRecordFFI const* record, Captured* captured) { url_set_query(record, reinterpret_cast<uint8_t const*>(text), length, captured, capture_record); };
    };
    // A null pointer removes the query along with its "?", while a non-null pointer of length 0
    // leaves a bare "?".
    EXPECT_EQ(edited("http://h/?x#y", set_query(nullptr, 0)), "http://h/#y");
    EXPECT_EQ(edited("http://h/?x#y", set_query("", 0)), "http://h/?#y");
    // The space stays as it is: this setter writes the query without percent-encoding it, unlike
    // the username below, where "@" becomes "%40".
    EXPECT_EQ(edited("http://h/?x#y", set_query("a b", 3)), "http://h/?a b#y");
    // The second argument says whether there is a port. With 0 the port goes away and the 7 is
    // ignored.
    EXPECT_EQ(edited("http://h:81/", [](URLRecordFFI const* r, Captured* c) { url_set_port(r, 0, 7, c, capture_record); }), "http://h/");
    EXPECT_EQ(edited("http://h/", [](URLRecordFFI const* r, Captured* c) { url_set_port(r, 1, 7, c, capture_record); }), "http://h:7/");
    EXPECT_EQ(edited("http://h/#x", [](URLRecordFFI const* r, Captured* c) { url_set_fragment(r, nullptr, 0, c, capture_record); }), "http://h/");
    EXPECT_EQ(edited("http://h/", [](URLRecordFFI const* r, Captured* c) { url_set_username(r, c, capture_record, utf8("a@b")); }), "http://a%40b@h/");
    EXPECT_EQ(edited("http://u@h/", [](URLRecordFFI const* r, Captured* c) { url_set_password(r, c, capture_record, utf8("p")); }), "http://u:p@h/");
    // Kind 4 is an opaque host. The record had no host, so "//h" is put in between "sc:" and "/x".
    EXPECT_EQ(edited("sc:/x", [](URLRecordFFI const* r, Captured* c) { url_set_host(r, 4, reinterpret_cast<uint8_t const*>("h"), 1, c, capture_record); }), "sc://h/x");
    EXPECT_EQ(edited("http://h/", [](URLRecordFFI const* r, Captured* c) { url_set_scheme(r, reinterpret_cast<uint8_t const*>("https"), 5, c, capture_record); }), "https://h/");
    EXPECT_EQ(edited("sc:a", [](URLRecordFFI const* r, Captured* c) { url_set_opaque_path(r, reinterpret_cast<uint8_t const*>("b c"), 3, c, capture_record); }), "sc:b c");
    EXPECT_EQ(edited("sc:/a?q", [](URLRecordFFI const* r, Captured* c) {
        // Each segment is written after a slash of its own, and a null segment of length 0 counts
        // as an empty one: x, empty, y gives "/x//y". The query after the path is kept.
        URLSegmentFFI const segments[] = {{reinterpret_cast<uint8_t const*>("x"), 1}, {nullptr, 0}, {reinterpret_cast<uint8_t const*>("y"), 1}};
        url_set_path_segments(r, segments, 3, c, capture_record);
    }),
        "sc:/x//y?q");

    // The hostname state refuses a bad host and still calls back once, with
    // the record as the parser left it.
    auto record = parsed("http://h/p");
    Captured captured;
    EXPECT_FALSE(url_parse_with_state_override(record.get(), 11, nullptr, 0, &captured, capture_record, utf8("a b")));
    EXPECT_EQ(captured.calls, 1);
    EXPECT_EQ(href(captured.record), "http://h/p");
    Captured port;
    // State 12 reads a port. Digits are taken up to the first other character, so "8080abc" sets
    // 8080 and still counts as success.
    EXPECT_TRUE(url_parse_with_state_override(record.get(), 12, nullptr, 0, &port, capture_record, utf8("8080abc")));
    EXPECT_EQ(href(port.record), "http://h:8080/p");
}

TEST(UrlEntries, AHostNeverGoesBeforeAnOpaquePath)
{
    // Written in, such a host would run into the path, and the text would
    // read back with another host or none.
    for (auto const* input : {"sc:abc", "mailto:x@y?q#f"}) {
        auto record = parsed(input);
        Captured overridden;
        EXPECT_FALSE(url_parse_with_state_override(record.get(), 11, nullptr, 0, &overridden, capture_record, utf8("evil.com")));
        EXPECT_EQ(overridden.calls, 1);
        EXPECT_EQ(href(overridden.record), input);
        // The setter's refusal shows only in the text, which has to come back exactly as it went
        // in.
        EXPECT_EQ(edited(input, [](URLRecordFFI const* r, Captured* c) { url_set_host(r, 1, reinterpret_cast<uint8_t const*>("evil.com"), 8, c, capture_record); }), input);
    }
    // Nor does an opaque path follow a list path.
    auto record = parsed("http://h/p");
    Captured opaque;
    EXPECT_FALSE(url_parse_with_state_override(record.get(), 18, nullptr, 0, &opaque, capture_record, utf8("x y")));
    EXPECT_EQ(href(opaque.record), "http://h/p");
}

TEST(UrlEntries, TextViewsAndRecordsFromTheOtherHalf)
{
    // Of several pointers the UTF-16 one wins; length 0 is empty whatever
    // the pointers.
    std::u16string const wide = u"http://b/";
    // The three texts have the same length of 9 units and differ only in the host, so the host in
    // the result shows which pointer was read.
    TextViewFFI const both{reinterpret_cast<uint8_t const*>("http://a/"), reinterpret_cast<uint8_t const*>("http://c/"), reinterpret_cast<uint16_t const*>(wide.data()), 9};
    Captured captured;
    EXPECT_TRUE(url_parse(nullptr, nullptr, 0, &captured, capture_record, both));
    EXPECT_EQ(href(captured.record), "http://b/");
    // The Latin-1 pointer comes before the UTF-8 one. Its single byte E9 is U+00E9, which becomes
    // "xn--9ca"; the UTF-8 text would have given host "a".
    TextViewFFI const latin{reinterpret_cast<uint8_t const*>("http://a/"), reinterpret_cast<uint8_t const*>("http://\xE9/"), nullptr, 9};
    Captured latin_captured;
    EXPECT_TRUE(url_parse(nullptr, nullptr, 0, &latin_captured, capture_record, latin));
    EXPECT_EQ(href(latin_captured.record), "http://xn--9ca/");
    auto base = parsed("http://h/p?q");
    Captured empty;
    // Empty input against a base is valid and keeps the base's path and query.
    EXPECT_TRUE(url_parse(base.get(), nullptr, 0, &empty, capture_record, TextViewFFI{nullptr, nullptr, nullptr, 0}));
    EXPECT_EQ(href(empty.record), "http://h/p?q");

    // A null serialization of length 0 is empty.
    URLRecordFFI blank{};
    blank.serialization = nullptr;
    // 0xFFFFFFFF marks a part that is absent. The zeros left by the initializer would be offsets,
    // placing a query and a fragment at the start of the text.
    blank.query_start = blank.fragment_start = 0xFFFFFFFF;
    Captured blank_captured;
    url_set_fragment(&blank, nullptr, 0, &blank_captured, capture_record);
    ASSERT_EQ(blank_captured.calls, 1);
    EXPECT_EQ(blank_captured.record->record.serialization_length, 0u);

    auto ipv6 = parsed("http://[::1]/");
    auto const host = url_host(ipv6.get());
    EXPECT_EQ(host.kind, 3);
    // Address bytes are in network order, so the 1 of "::1" is in the last of the sixteen. The
    // text form keeps its brackets.
    std::uint8_t loopback[16]{};
    loopback[15] = 1;
    EXPECT_EQ(std::memcmp(host.ipv6, loopback, 16), 0);
    EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(host.text), host.text_length), "[::1]");
    // With fewer than four numbers the last one fills the remaining bytes: 0x7f is 127, and 1
    // spreads over three bytes as 0.0.1.
    auto ipv4 = parsed("http://0x7f.1/");
    auto const v4 = url_host(ipv4.get());
    EXPECT_EQ(v4.kind, 2);
    EXPECT_EQ(std::vector<int>(v4.ipv4, v4.ipv4 + 4), (std::vector<int>{127, 0, 0, 1}));
}

// The kind starts at -1, which names no host kind, so an untouched result can be told from a
// delivered one.
struct HostResult {
    int calls{0};
    std::optional<std::string> text;
    int kind{-1};
};

// A null host is a failure: it is counted, but text and kind keep their starting values.
void capture_host(void* context, HostFFI const* host)
{
    auto& result = *static_cast<HostResult*>(context);
    ++result.calls;
    if (host) {
        result.text = std::string(reinterpret_cast<char const*>(host->text), host->text_length);
        result.kind = host->kind;
    }
}

TEST(UrlEntries, ParsesHosts)
{
    // A null expected text means failure, with kind -1. The other kinds are 1 for a domain, 2 for
    // IPv4, 3 for IPv6 and 4 for an opaque host.
    struct Case {
        char const* input;
        uint8_t is_opaque;
        char const* expected;
        int kind;
    } const cases[] = {
        {"EXAMPLE.com", 0, "example.com", 1},
        {"1.2.3.4", 0, "1.2.3.4", 2},
        {"[::1]", 0, "[::1]", 3},
        {"%zz", 1, "%zz", 4},
        {"a b", 0, nullptr, -1},
    };
    for (auto const& c : cases) {
        HostResult result;
        EXPECT_EQ(url_parse_host(c.is_opaque, &result, capture_host, utf8(c.input)), c.expected != nullptr) << c.input;
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.text, c.expected ? std::optional<std::string>(c.expected) : std::nullopt);
        EXPECT_EQ(result.kind, c.kind);
    }
}

// Called once for each pair, so the vector keeps the order of the input. Names and values are
// delimited by their lengths, not by a terminator.
void capture_pair(void* context, uint8_t const* name, size_t name_length, uint8_t const* value, size_t value_length)
{
    static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(std::string(reinterpret_cast<char const*>(name), name_length), std::string(reinterpret_cast<char const*>(value), value_length));
}

// Replaces the text instead of appending. An optional that is still empty after the call shows
// that the callback did not run, which differs from a callback with empty text.
void capture_text(void* context, uint8_t const* text, size_t length)
{
    *static_cast<std::optional<std::string>*>(context) = std::string(reinterpret_cast<char const*>(text), length);
}

TEST(UrlEntries, FormsParseAndSerialize)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // Covers four rules at once: the empty piece between "&&" is skipped, "b" without "=" gets an
    // empty value, "%41" decodes to "A" and "+" to a space.
    std::string_view const input = "a=1&&b&c=%41+";
    url_parse_form_urlencoded(reinterpret_cast<uint8_t const*>(input.data()), input.size(), &pairs, capture_pair);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", ""}, {"c", "A "}}));
    std::vector<std::pair<std::string, std::string>> none;
    // Here a null pointer means empty input whatever the length says, whereas url_parse panics on
    // a null view with a length.
    url_parse_form_urlencoded(nullptr, 5, &none, capture_pair);
    EXPECT_TRUE(none.empty());

    URLFormPairFFI const form[] = {{utf8("\xC3\xA9 x"), utf8("&")}};
    // An unknown label and a null one both fall back to UTF-8, so all three give the two bytes C3
    // A9 for the first character.
    for (char const* label : {"no-such-label", static_cast<char const*>(nullptr), "utf-8"}) {
        std::optional<std::string> text;
        url_serialize_form_urlencoded(form, 1, reinterpret_cast<uint8_t const*>(label), label ? std::strlen(label) : 0, &text, capture_text);
        EXPECT_EQ(text, "%C3%A9+x=%26");
    }
    std::optional<std::string> latin;
    url_serialize_form_urlencoded(form, 1, reinterpret_cast<uint8_t const*>("latin1"), 6, &latin, capture_text);
    // In Latin-1 the same character is the single byte E9.
    EXPECT_EQ(latin, "%E9+x=%26");
    std::optional<std::string> empty;
    // A null list is empty even with a count of 3. The callback still runs, as otherwise the
    // optional would be empty and not equal to "".
    url_serialize_form_urlencoded(nullptr, 3, nullptr, 0, &empty, capture_text);
    EXPECT_EQ(empty, "");
}

struct OriginResult {
    bool opaque{false};
    bool from_file_url{false};
    std::string scheme;
    int host_kind{-1};
    std::string serialization;
};

// Scheme and host kind are stored before the opaque check so that the test can verify they are
// blank for an opaque origin. The host text is read only for the other origins.
void capture_origin(void* context, OriginFFI origin)
{
    auto& result = *static_cast<OriginResult*>(context);
    result.opaque = origin.opaque;
    result.from_file_url = origin.from_file_url;
    result.scheme.assign(reinterpret_cast<char const*>(origin.scheme), origin.scheme_length);
    result.host_kind = origin.host.kind;
    if (origin.opaque) {
        result.serialization = "null";
        return;
    }
    result.serialization = result.scheme + "://" + std::string(reinterpret_cast<char const*>(origin.host.text), origin.host.text_length);
    if (origin.has_port)
        result.serialization += ":" + std::to_string(origin.port);
}

OriginResult origin_of(std::string_view input)
{
    auto record = parsed(input);
    OriginResult result;
    url_origin(record.get(), &result, capture_origin);
    return result;
}

TEST(UrlEntries, Origins)
{
    // A blob URL takes the origin of the URL inside it if that is https, and an opaque one for "x"
    // or a data URL. A file URL is opaque too, but the flag tells it apart.
    struct Case {
        char const* url;
        char const* serialization;
        bool from_file_url;
    } const cases[] = {
        {"https://host:443/x", "https://host", false},
        {"http://host:8080/", "http://host:8080", false},
        {"ws://[::1]:81/", "ws://[::1]:81", false},
        {"blob:https://a/x", "https://a", false},
        {"blob:x", "null", false},
        {"blob:data:text/plain,x", "null", false},
        {"data:,x", "null", false},
        {"about:blank", "null", false},
        {"file:///x", "null", true},
        {"resource://x/y", "resource://", false},
    };
    for (auto const& c : cases) {
        auto const origin = origin_of(c.url);
        EXPECT_EQ(origin.serialization, c.serialization) << c.url;
        EXPECT_EQ(origin.from_file_url, c.from_file_url) << c.url;
        if (origin.opaque) {
            EXPECT_EQ(origin.scheme, "") << c.url;
            EXPECT_EQ(origin.host_kind, 0) << c.url;
        }
    }
}

TEST(UrlEntries, RegistrableDomainsFromTheBuiltInList)
{
    // The answer is the public suffix plus one label: "co.uk" is a suffix, so "a.b.co.uk" gives
    // "b.co.uk" and "co.uk" alone gives nothing. A trailing dot is kept, leading dots are dropped.
    struct Case {
        char const* host;
        char const* expected;
    } const cases[] = {
        {"a.b.co.uk", "b.co.uk"},
        {"b.co.uk", "b.co.uk"},
        {"co.uk", nullptr},
        {"a.b.co.uk.", "b.co.uk."},
        {"..b.co.uk", "b.co.uk"},
        {"...", nullptr},
        {"localhost", nullptr},
        {"a.b.github.io", "b.github.io"},
        {"www.example.com", "example.com"},
        {"", nullptr},
    };
    for (auto const& c : cases) {
        std::optional<std::string> result;
        url_registrable_domain(reinterpret_cast<uint8_t const*>(c.host), std::strlen(c.host), &result, capture_text);
        EXPECT_EQ(result, c.expected ? std::optional<std::string>(c.expected) : std::nullopt) << c.host;
    }
}

// Adds nothing to its base; it exists to be held by a blob entry while its count is watched.
class TestBlobObject : public URL::BlobUrlObject {
};

TEST(UrlEntries, BlobEntryCountsAreBalanced)
{
    auto object = adopt_ref(*new TestBlobObject);
    // The entry starts with one reference that the test holds through a raw pointer. The last
    // unref below gives it up, so there must be no delete.
    auto* entry = new URL::BlobUrlEntry(object, URL::OpaqueEnvironmentOrigin{});
    auto record = parsed("blob:https://a/x");
    record.record.blob_url_entry = reinterpret_cast<URLBlobUrlEntry*>(entry);
    Captured captured;
    url_set_fragment(record.get(), reinterpret_cast<uint8_t const*>("f"), 1, &captured, capture_record);
    EXPECT_EQ(captured.record->record.blob_url_entry, record.record.blob_url_entry);
    // Two records now carry the same pointer, yet the count is still 1: neither the setter nor the
    // copy in the callback keeps a reference.
    EXPECT_EQ(entry->ref_count(), 1u);
    // The next calls are made only for their effect on the count, so their results are not looked
    // at.
    Captured state;
    (void)url_parse_with_state_override(record.get(), 20, nullptr, 0, &state, capture_record, utf8("g"));
    url_set_port(record.get(), 0, 0, &captured, capture_record);
    url_origin(record.get(), &captured, [](void*, OriginFFI) {});
    (void)url_host(record.get());
    EXPECT_EQ(entry->ref_count(), 1u);
    // A base record lends its text only.
    Captured relative;
    EXPECT_TRUE(url_parse(record.get(), nullptr, 0, &relative, capture_record, utf8("#y")));
    EXPECT_EQ(relative.record->record.blob_url_entry, nullptr);
    EXPECT_EQ(entry->ref_count(), 1u);
    // One ref and two unrefs: the count goes from 1 to 2 and then to 0, which destroys the entry.
    // The records' pointers must not be followed after that.
    url_ref_counted_ref(record.record.blob_url_entry);
    EXPECT_EQ(entry->ref_count(), 2u);
    url_ref_counted_unref(record.record.blob_url_entry);
    url_ref_counted_unref(record.record.blob_url_entry);
    // With the entry gone, only the local reference to the object is left.
    EXPECT_EQ(object->ref_count(), 1u);
}

TEST(UrlEntries, MalformedRecordsStopTheProcess)
{
    // Builds a body to be run later, so text and change are held by value. It starts from a valid
    // record and damages one thing, so that the panic can be traced to that damage.
    auto const with_text = [](std::string text, std::function<void(URLRecordFFI&)> change = {}) {
        return [text = std::move(text), change] {
            auto record = parsed("http://h/p");
            record.text = text;
            if (change)
                change(record.record);
            Captured captured;
            // Several entries run in turn, so the damage is met whichever of them is the first to
            // check for it.
            url_set_fragment(record.get(), nullptr, 0, &captured, capture_record);
            url_origin(record.get(), &captured, [](void*, OriginFFI) {});
            url_set_opaque_path(record.get(), nullptr, 0, &captured, capture_record);
        };
    };
    // The values lie just outside what is valid: host kind 5 follows 4, offset 40 is past a text
    // of 9 bytes, and 0xFFFFFFF0 is close to the absent marker but is still read as an offset.
    struct Case {
        std::function<void()> body;
        char const* message;
    } const cases[] = {
        {with_text("http://h/\xFF"), "URL strings should be valid UTF-8"},
        {with_text("http://h/\xED\xA0\x80"), "URL strings should be valid UTF-8"},
        {with_text("http://h/", [](URLRecordFFI& r) { r.host_kind = 5; }), "assertion failed: a host kind byte names a host kind"},
        {with_text("http://h/", [](URLRecordFFI& r) { r.scheme_type = 7; }), "assertion failed: a scheme type byte names a scheme type"},
        {with_text("http://h/", [](URLRecordFFI& r) { r.fragment_start = 40; }), "assertion failed: a URL offset lies on a character boundary inside its serialization"},
        {with_text("http://h/", [](URLRecordFFI& r) { r.path_start = 0xFFFFFFF0; }), "assertion failed: a URL offset lies on a character boundary inside its serialization"},
        {[] {
             URLRecordFFI record{};
             // The pointer is null from the initializer. Length 0 would make that an empty text,
             // while 4 claims bytes that are not there.
             record.serialization_length = 4;
             url_origin(&record, nullptr, [](void*, OriginFFI) {});
         },
            "a non-empty slice from a null pointer"},
        {[] {
             // State 20 is used above without a panic, and 21 is one past it.
             auto record = parsed("http://h/");
             (void)url_parse_with_state_override(record.get(), 21, nullptr, 0, nullptr, capture_record, utf8("x"));
         },
            "assertion failed: a parser state names a state"},
        {[] {
             auto record = parsed("http://h/");
             // C0 80 is an overlong form of NUL, which UTF-8 forbids. The context is null because
             // the panic has to come before the callback, which would write through it.
             url_set_query(record.get(), reinterpret_cast<uint8_t const*>("\xC0\x80"), 2, nullptr, capture_record);
         },
            "URL strings should be valid UTF-8"},
        {[] { (void)url_parse(nullptr, nullptr, 0, nullptr, capture_record, TextViewFFI{nullptr, nullptr, nullptr, 3}); }, "a non-empty slice from a null pointer"},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(TestSupport::stops_with_panic(c.body, c.message)) << c.message;
}

}
