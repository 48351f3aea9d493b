/*
 * Exercises the flat C entries for URL patterns: patterns are created from strings or field
 * arrays, then run on strings, inits and URL records. A create call returns a handle, or null, in
 * which case an error text may come back through the out pointers. The tests release handles with
 * url_pattern_free and texts with url_pattern_free_string. Exec calls report through the record
 * callback, which fills the Seen passed as context, while test calls just return a bool.
 */
#include <ChildProcess.h>
#include <LibURL/FFI/URLPattern.h>
#include <LibURL/SecondHalf/url/types.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// The URL pattern entries, called as the other half calls them.

namespace {

uint8_t const* bytes(std::string_view text) { return reinterpret_cast<uint8_t const*>(text.data()); }

// The leading 1 marks the field as given. The field borrows the text, which must outlive the call
// that reads it; the tests pass string literals.
URLPatternOptionalTextFFI present(std::string_view text) { return {1, bytes(text), text.size()}; }

struct Error {
    uint8_t* text{nullptr};
    size_t length{0};

    // Copies the text before freeing it, then resets both members so that a later null check
    // speaks for the next call and not for this one.
    std::string take()
    {
        std::string result(reinterpret_cast<char const*>(text), length);
        url_pattern_free_string(text, length);
        text = nullptr;
        length = 0;
        return result;
    }
};

// What one callback saw, copied out while it was valid.
struct Seen {
    // Tells a callback with a null result (calls 1, matched false) from no callback at all (calls
    // 0).
    int calls{0};
    bool matched{false};
    std::vector<std::string> inputs;
    std::vector<std::string> pathname_groups;
};

// Passed to the exec entries as their callback. A null result means no match. The lists are
// appended to, so a Seen reused after a match would hold both results.
void record(void* context, URLPatternResultFFI const* result)
{
    auto& seen = *static_cast<Seen*>(context);
    ++seen.calls;
    if (!result)
        return;
    seen.matched = true;
    for (uint64_t i = 0; i < result->input_count; ++i) {
        auto const& input = result->inputs[i];
        seen.inputs.push_back(input.is_string ? std::string(reinterpret_cast<char const*>(input.string), input.string_length) : std::string("<init>"));
    }
    // Components run protocol, username, password, hostname, port, pathname, search, hash, so
    // index 5 is the pathname.
    auto const& pathname = result->components[5];
    for (uint64_t i = 0; i < pathname.group_count; ++i) {
        auto const& group = pathname.groups[i];
        std::string text(reinterpret_cast<char const*>(group.name), group.name_length);
        // A group without a value is recorded as its bare name, which keeps "id" distinct from
        // "id=", a group that matched empty text.
        if (group.has_value)
            text += "=" + std::string(reinterpret_cast<char const*>(group.value), group.value_length);
        seen.pathname_groups.push_back(text);
    }
}

URLPatternHandle* from_string(std::string_view input, Error& error, char const* base = nullptr)
{
    return url_pattern_create_from_string(bytes(input), input.size(), reinterpret_cast<uint8_t const*>(base), base ? std::strlen(base) : 0, 1, &error.text,
        &error.length);
}

// Resident memory of this process, in bytes.
std::size_t resident_bytes()
{
    // The first two numbers in statm are total and resident size, counted in pages, hence the
    // scaling by page size.
    std::ifstream statm("/proc/self/statm");
    std::size_t total_pages = 0;
    std::size_t resident_pages = 0;
    statm >> total_pages >> resident_pages;
    return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::string component_string(URLPatternHandle const* pattern, uint8_t index)
{
    // Both outputs start with values that cannot pass for null and 0, so "<null>" shows that the
    // entry wrote both itself.
    uint8_t const* text = reinterpret_cast<uint8_t const*>("untouched");
    size_t length = 99;
    url_pattern_component_pattern_string(pattern, index, &text, &length);
    if (!text)
        return length == 0 ? "<null>" : "<null with a length>";
    return std::string(reinterpret_cast<char const*>(text), length);
}

}

TEST(UrlPatternEntries, CreateExecAndInspect)
{
    Error error;
    EXPECT_EQ(from_string("/:id", error), nullptr);
    EXPECT_EQ(error.take(), "Relative URLPattern constructor must provide one of baseURL or protocol");

    auto* pattern = from_string("https://h/:id", error);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(error.text, nullptr);
    EXPECT_EQ(component_string(pattern, 5), "/:id");
    EXPECT_EQ(component_string(pattern, 0), "https");
    for (uint8_t index : {uint8_t{8}, uint8_t{255}})
        EXPECT_EQ(component_string(pattern, index), "<null>");
    EXPECT_EQ(component_string(nullptr, 5), "<null>");
    EXPECT_FALSE(url_pattern_has_regexp_groups(pattern));

    Seen seen;
    std::string_view const input = "https://h/7";
    EXPECT_TRUE(url_pattern_exec_string(pattern, bytes(input), input.size(), nullptr, 0, &error.text, &error.length, &seen, record));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.inputs, (std::vector<std::string>{"https://h/7"}));
    EXPECT_EQ(seen.pathname_groups, (std::vector<std::string>{"id=7"}));

    Seen no_match;
    std::string_view const other = "http://h/7";
    // True here means that the run succeeded, not that it matched: http differs from the pattern's
    // https, so the callback comes once with null.
    EXPECT_TRUE(url_pattern_exec_string(pattern, bytes(other), other.size(), nullptr, 0, &error.text, &error.length, &no_match, record));
    EXPECT_EQ(no_match.calls, 1);
    EXPECT_FALSE(no_match.matched);

    EXPECT_TRUE(url_pattern_test_string(pattern, bytes(input), input.size(), nullptr, 0));
    auto const url = url::URL::parse("https://h/8");
    auto const& o = url->offsets();
    auto const serialization = url->serialize();
    // The offsets index into the serialization, whose bytes the record borrows, so that string
    // must live until the call returns.
    URLRecordFFI const flat{bytes(serialization), serialization.size(), o.scheme_end, o.username_end, o.host_start, o.host_end, o.path_start,
        o.query_start, o.fragment_start, o.port, o.has_port, static_cast<uint8_t>(o.host_kind), static_cast<uint8_t>(o.scheme_type),
        o.has_opaque_path, nullptr};
    EXPECT_TRUE(url_pattern_test_url(pattern, &flat));
    url_pattern_free(pattern);
    url_pattern_free(nullptr);
}

TEST(UrlPatternEntries, TestingAUrlLeavesItsBlobEntryAlone)
{
    // The entry's count is not atomic, so a test must not touch it: here
    // the entry lies in a page that cannot be read or written.
    auto const outcome = TestSupport::run_in_child([] {
        // PROT_NONE makes a read or write of the page raise a fault signal, which ends the child
        // and not the test run.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            _exit(2);
        Error error;
        auto* pattern = from_string("blob:*", error);
        if (!pattern)
            _exit(3);
        auto const url = url::URL::parse("blob:https://h/x");
        auto const& o = url->offsets();
        auto const serialization = url->serialize();
        URLRecordFFI const flat{bytes(serialization), serialization.size(), o.scheme_end, o.username_end, o.host_start, o.host_end, o.path_start,
            o.query_start, o.fragment_start, o.port, o.has_port, static_cast<uint8_t>(o.host_kind), static_cast<uint8_t>(o.scheme_type),
            o.has_opaque_path, static_cast<URLBlobUrlEntry*>(page)};
        // Exit codes tell the stages apart: 2 for mmap, 3 for creation, 4 for a failed match.
        // _exit skips exit handlers and stdio flushing.
        _exit(url_pattern_test_url(pattern, &flat) ? 0 : 4);
    });
    EXPECT_EQ(outcome.signal, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
}

TEST(UrlPatternEntries, InputsThatAreNotUtf8FailQuietly)
{
    Error error;
    auto* pattern = from_string("https://h/*", error);
    ASSERT_NE(pattern, nullptr);
    // 0xFF cannot occur in UTF-8. The string entries refuse such input with false or null, no
    // callback and no error text, unlike a well-formed string that is not a valid pattern.
    std::string_view const broken = "https://h/\xFF";
    Seen seen;
    EXPECT_FALSE(url_pattern_exec_string(pattern, bytes(broken), broken.size(), nullptr, 0, &error.text, &error.length, &seen, record));
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(error.text, nullptr);
    EXPECT_FALSE(url_pattern_test_string(pattern, bytes(broken), broken.size(), nullptr, 0));
    EXPECT_EQ(from_string(broken, error), nullptr);
    EXPECT_EQ(error.text, nullptr);
    EXPECT_FALSE(url_pattern_exec_string(nullptr, bytes(broken), broken.size(), nullptr, 0, &error.text, &error.length, &seen, record));
    EXPECT_FALSE(url_pattern_test_init(pattern, nullptr));
    EXPECT_EQ(url_pattern_create_from_init(nullptr, 1, &error.text, &error.length), nullptr);
    url_pattern_free(pattern);
}

TEST(UrlPatternEntries, InitFieldsReadLeniently)
{
    URLPatternInitFFI init{};
    init.fields[0] = present("https");
    // The stray byte becomes U+FFFD, percent-encoded as %EF%BF%BD. The literal is split because
    // "\xFFA" would read as one hex escape.
    init.fields[5] = present("/\xFF"
                             "A");
    // Only exactly 1 means present.
    init.fields[3] = {2, bytes("ignored"), 7};
    // Marked present but with a null pointer: it reads as empty text whatever the length says, so
    // the search pattern is "" and not the "*" of an absent field.
    init.fields[6] = {1, nullptr, 5};
    Error error;
    auto* pattern = url_pattern_create_from_init(&init, 1, &error.text, &error.length);
    ASSERT_NE(pattern, nullptr) << error.take();
    EXPECT_EQ(component_string(pattern, 5), "/%EF%BF%BDA");
    EXPECT_EQ(component_string(pattern, 3), "*");
    EXPECT_EQ(component_string(pattern, 6), "");

    URLPatternInitFFI input{};
    input.fields[0] = present("https");
    input.fields[3] = present("h");
    input.fields[5] = present("/\xEF\xBF\xBD"
                              "A");
    Seen seen;
    EXPECT_TRUE(url_pattern_exec_init(pattern, &input, &error.text, &error.length, &seen, record));
    EXPECT_TRUE(seen.matched);
    EXPECT_EQ(seen.inputs, (std::vector<std::string>{"<init>"}));
    EXPECT_TRUE(url_pattern_test_init(pattern, &input));

    // The init's own base fills what the init leaves out.
    URLPatternInitFFI relative{};
    // This pathname has no slash, so it joins the base's directory "/" to give "/%EF%BF%BDA"; the
    // base also supplies https and h.
    relative.fields[5] = present("\xEF\xBF\xBD"
                                 "A");
    relative.fields[8] = present("https://h/");
    EXPECT_TRUE(url_pattern_test_init(pattern, &relative));
    url_pattern_free(pattern);
}

TEST(UrlPatternEntries, IllFormedSequencesBecomeOneReplacementEach)
{
    struct Case {
        char const* bytes;
        char const* pathname;
    };
    // Each R in an expected pathname expands to this. A cut-off sequence such as E2 82 gives one
    // replacement, whereas ED A0 80 gives three, since A0 cannot follow ED and each byte then
    // fails alone.
    std::string const replacement = "%EF%BF%BD";
    for (auto const& [bytes, pathname] : {
             Case{"/\xE2\x82"
                  "A",
                 "/R"
                 "A"},
             Case{"/\xF0\x9F\x98"
                  "A",
                 "/R"
                 "A"},
             Case{"/\xED\xA0\x80", "/RRR"},
             Case{"/\xC0\xAF", "/RR"},
             Case{"/\xF4\x90\x80\x80", "/RRRR"},
             Case{"/\x80\xE2\x82\xAC", "/R%E2%82%AC"},
             Case{"/\xE2\x82", "/R"},
         }) {
        URLPatternInitFFI init{};
        init.fields[0] = present("https");
        init.fields[5] = present(bytes);
        Error error;
        auto* pattern = url_pattern_create_from_init(&init, 1, &error.text, &error.length);
        ASSERT_NE(pattern, nullptr) << error.take();
        std::string expected;
        for (char const* c = pathname; *c; ++c)
            expected += *c == 'R' ? replacement : std::string(1, *c);
        EXPECT_EQ(component_string(pattern, 5), expected) << pathname;
        url_pattern_free(pattern);
    }
}

TEST(UrlPatternEntries, ErrorTextsAreExactAndFreed)
{
    url_pattern_free_string(nullptr, 0);
    // Length 0 must free nothing, whatever the pointer: this one points at a literal, not at the
    // heap.
    url_pattern_free_string(reinterpret_cast<uint8_t*>(const_cast<char*>("static")), 0);
    Error error;
    EXPECT_EQ(from_string("https://h/:a/:a", error, nullptr), nullptr);
    EXPECT_EQ(error.take(), "Duplicate name 'a' provided in URL pattern");
    // A dropped text costs nothing either.
    EXPECT_EQ(url_pattern_create_from_string(bytes("/x"), 2, nullptr, 0, 1, nullptr, nullptr), nullptr);

    // Warm up first, so that the allocator's own pages are in place.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(from_string("/x", error, "not a url"), nullptr);
        url_pattern_free_string(error.text, error.length);
    }
    // The 4 MiB allowance below leaves room for noise, yet stays well under what kept texts would
    // add.
    auto const before = resident_bytes();
    for (int i = 0; i < 200000; ++i) {
        EXPECT_EQ(from_string("/x", error, "not a url"), nullptr);
        ASSERT_NE(error.text, nullptr);
        url_pattern_free_string(error.text, error.length);
    }
    // 200000 kept texts of 52 bytes would hold about 10 MiB.
    EXPECT_LT(resident_bytes(), before + 4 * 1024 * 1024);
}
