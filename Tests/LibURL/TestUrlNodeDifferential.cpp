#include "../LibUnicode/NodeProcess.h"
#include "UrlTestHelpers.h"
#include <LibURL/FFI/URL.h>
#include <LibURL/SecondHalf/ffi/records.h>
#include <LibURL/SecondHalf/textcodec.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// Generated URLs, form pairs and form values (Tests/LibURL/generate-url-corpus.js)
// compared with node's URL (href, getters and, through the flat entry, the
// origin) and URLSearchParams: a checked-in corpus always,
// and a fresh one where node is installed.
//
// Where our rules differ from node's on purpose, node's answer is mended
// (see mended and intended_alternatives) and the mended lines are counted.

namespace {

using url::URL;

// A JSON array of strings and nulls, strings as UTF-16 (lone surrogates
// come as escapes).
std::vector<std::optional<std::u16string>> parse_line(std::string const& line)
{
    std::vector<std::optional<std::u16string>> items;
    std::size_t at = 1;
    auto const hex4 = [&](std::size_t from) { return static_cast<char16_t>(std::stoul(line.substr(from, 4), nullptr, 16)); };
    while (at < line.size() && line[at] != ']') {
        if (line[at] == ',') {
            ++at;
            continue;
        }
        if (line.compare(at, 4, "null") == 0) {
            items.emplace_back();
            at += 4;
            continue;
        }
        EXPECT_EQ(line[at], '"') << line;
        ++at;
        std::string utf8;
        std::u16string text;
        auto const flush = [&] {
            text += InputForms::utf16_from_utf8(utf8);
            utf8.clear();
        };
        while (line[at] != '"') {
            if (line[at] != '\\') {
                utf8 += line[at++];
                continue;
            }
            char const escape = line[at + 1];
            at += 2;
            flush();
            switch (escape) {
            case 'n':
                text += u'\n';
                break;
            case 't':
                text += u'\t';
                break;
            case 'r':
                text += u'\r';
                break;
            case 'b':
                text += u'\b';
                break;
            case 'f':
                text += u'\f';
                break;
            case 'u':
                text += hex4(at);
                at += 4;
                break;
            default:
                text += static_cast<char16_t>(escape);
            }
        }
        flush();
        ++at;
        items.emplace_back(std::move(text));
    }
    return items;
}

std::string utf8_of(std::u16string const& text)
{
    ak::String out;
    url::InputView::utf16(text).append_utf8(out);
    return std::string(out);
}

struct Expected {
    std::string href;
    std::string protocol, username, password, hostname, port, pathname, search, hash;
};

struct Tally {
    std::size_t compared{0};
    std::size_t mended{0};
};

bool has_ascii_punycode_label(std::string_view host)
{
    for (std::size_t start = 0; start <= host.size();) {
        auto const dot = host.find('.', start);
        auto const label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.starts_with("xn--"))
            return true;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return false;
}

// Where node's href holds the path. A raw "?" or "#" stands only where a
// query or fragment opens, so the path is what precedes them.
std::pair<std::size_t, std::size_t> path_range(Expected const& expected)
{
    auto const& href = expected.href;
    auto end = href.size();
    end -= !expected.hash.empty() ? expected.hash.size() : href.ends_with('#') ? 1
                                                                               : 0;
    end -= !expected.search.empty() ? expected.search.size() : (end > 0 && href[end - 1] == '?') ? 1
                                                                                                 : 0;
    return {end - expected.pathname.size(), end};
}

Expected with_pathname(Expected expected, std::string pathname)
{
    auto const [start, end] = path_range(expected);
    expected.href = expected.href.substr(0, start) + pathname + expected.href.substr(end);
    expected.pathname = std::move(pathname);
    return expected;
}

// Node's answer with the differences that always apply: "^" in a path and a
// space that ends an opaque path before a query or fragment.
Expected mended(Expected const& expected, bool& changed)
{
    std::string pathname;
    for (auto c : expected.pathname)
        pathname += c == '^' ? std::string("%5E") : std::string(1, c);
    bool const opaque = !pathname.empty() && pathname[0] != '/';
    if (opaque && path_range(expected).second < expected.href.size() && pathname.back() == ' ')
        pathname.replace(pathname.size() - 1, 1, "%20");
    changed = pathname != expected.pathname;
    return with_pathname(expected, pathname);
}

std::string describe(std::optional<Expected> const& expected)
{
    if (!expected)
        return "<failure>";
    auto const& e = *expected;
    return e.href + " | " + e.protocol + " | " + e.username + " | " + e.password + " | " + e.hostname + " | " + e.port + " | " + e.pathname + " | " + e.search + " | " + e.hash;
}

std::string describe(std::optional<URL> const& url)
{
    if (!url)
        return "<failure>";
    auto const query = url->query().value_or("");
    auto const fragment = url->fragment().value_or("");
    return describe(Expected{
        std::string(url->serialize()), std::string(url->scheme()) + ":", std::string(url->username()), std::string(url->password()),
        std::string(url->host().value_or("")), url->port() ? std::to_string(*url->port()) : "", std::string(url->path()),
        query.empty() ? "" : "?" + std::string(query), fragment.empty() ? "" : "#" + std::string(fragment)});
}

// The text the parser reads: trimmed, without TAB, LF and CR.
std::string prepared(std::u16string const& input)
{
    auto text = utf8_of(input);
    std::string out;
    for (auto c : text) {
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    }
    auto const start = out.find_first_not_of(std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f ", 29));
    return start == std::string::npos ? "" : out.substr(start);
}

bool starts_with_scheme(std::string const& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (auto c : text) {
        if (c == ':')
            return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool mentions_dot_segment(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find("..") != std::string::npos || text.find("%2e") != std::string::npos;
}

// Where our answer differs from node's by a rule of ours that node does not
// follow, the answer node would give under that rule.
// - An all-ASCII host skips IDNA, "xn--" labels included: where node
//   refuses such a host, we accept it lowercased.
// - A relative input against a base with an opaque path fails unless it
//   starts with "#"; node resolves some of them below the opaque path.
// - A ".." that empties the path of a URL that is not special leaves an empty
//   segment behind ("sc:/"), as a ".." at the end of input does; node leaves
//   no path.
// - In a file URL, a first segment of a letter, ":" and more ("a:b") is no
//   drive letter, and ".." removes it; node keeps it.
std::vector<std::string> intended_alternatives(std::u16string const& input, std::optional<URL> const& base, std::optional<Expected> const& expected, std::optional<URL> const& ours)
{
    std::vector<std::string> alternatives;
    if (!expected && ours && ours->host() && has_ascii_punycode_label(*ours->host()))
        alternatives.push_back(describe(ours));
    auto const text = prepared(input);
    if (expected && base && base->has_opaque_path() && !text.starts_with('#') && !starts_with_scheme(text))
        alternatives.push_back(describe(std::optional<Expected>{}));
    if (expected && mentions_dot_segment(text)) {
        bool const special = url::scheme_type_from(std::string_view(expected->protocol).substr(0, expected->protocol.size() - 1)) != url::SchemeType::NotSpecial;
        if (!special && expected->pathname.empty())
            alternatives.push_back(describe(with_pathname(*expected, "/")));
        auto const& path = expected->pathname;
        if (expected->protocol == "file:" && path.size() > 3 && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':' && path[3] != '/') {
            auto const next = path.find('/', 1);
            alternatives.push_back(describe(with_pathname(*expected, next == std::string::npos ? "/" : path.substr(next))));
        }
    }
    return alternatives;
}

void append_origin(void* context, OriginFFI origin)
{
    auto& text = *static_cast<std::string*>(context);
    if (origin.opaque) {
        text = "null";
        return;
    }
    text.assign(reinterpret_cast<char const*>(origin.scheme), origin.scheme_length);
    text += "://";
    text.append(reinterpret_cast<char const*>(origin.host.text), origin.host.text_length);
    if (origin.has_port)
        text += ":" + std::to_string(origin.port);
}

// The origin's serialization as the flat entry gives it.
std::string origin_through_entry(URL const& url)
{
    auto const record = url::ffi::to_ffi(url);
    std::string text;
    url_origin(&record, &text, append_origin);
    return text;
}

void compare_url(std::vector<std::optional<std::u16string>> const& item, Tally& tally)
{
    auto const& input = *item[1];
    std::optional<URL> base;
    if (item[2]) {
        base = URL::parse(url::InputView::utf16(*item[2]));
        ASSERT_TRUE(base) << utf8_of(*item[2]);
    }
    std::optional<Expected> expected;
    bool always_mended = false;
    if (item[3])
        expected = mended({utf8_of(*item[3]), utf8_of(*item[4]), utf8_of(*item[5]), utf8_of(*item[6]), utf8_of(*item[7]), utf8_of(*item[8]), utf8_of(*item[9]), utf8_of(*item[10]), utf8_of(*item[11])}, always_mended);
    ++tally.compared;
    bool intended = always_mended;
    InputForms const forms{input};
    for (auto const& view : forms.views()) {
        auto const parsed = base ? URL::parse(view, base->view()) : URL::parse(view);
        if (parsed) {
            EXPECT_TRUE(parsed->view().is_consistent()) << parsed->serialize();
        }
        if (parsed && expected) {
            EXPECT_EQ(origin_through_entry(*parsed), utf8_of(*item[12])) << testing::PrintToString(view);
        }
        auto const ours = describe(parsed);
        auto const theirs = describe(expected);
        if (ours == theirs)
            continue;
        auto const alternatives = intended_alternatives(input, base, expected, parsed);
        if (std::find(alternatives.begin(), alternatives.end(), ours) != alternatives.end()) {
            intended = true;
            continue;
        }
        ADD_FAILURE() << testing::PrintToString(view) << " against " << (item[2] ? utf8_of(*item[2]) : "no base") << "\n  ours: " << ours << "\n  node: " << theirs;
    }
    tally.mended += intended;
}

Tally compare_corpus(std::istream& corpus)
{
    Tally tally;
    for (std::string line; std::getline(corpus, line);) {
        if (line.empty())
            continue;
        auto const item = parse_line(line);
        auto const kind = utf8_of(*item[0]);
        if (kind == "url") {
            compare_url(item, tally);
        } else if (kind == "form") {
            InputForms const name{*item[1]};
            InputForms const value{*item[2]};
            for (std::size_t form = 0; form < 2; ++form) {
                std::pair<url::InputView, url::InputView> const pair[] = {{name.views()[form], value.views()[form]}};
                EXPECT_EQ(std::string_view(url::serialize_form_urlencoded("utf-8", pair)), utf8_of(*item[3])) << line;
            }
            ++tally.compared;
        } else {
            EXPECT_EQ(std::string_view(url::decode_form_urlencoded_value(utf8_of(*item[1]))), utf8_of(*item[2])) << line;
            ++tally.compared;
        }
    }
    return tally;
}

TEST(UrlNodeDifferential, CheckedInCorpusMatchesNode)
{
    std::ifstream corpus{URL_CORPUS_PATH};
    ASSERT_TRUE(corpus) << URL_CORPUS_PATH;
    auto const tally = compare_corpus(corpus);
    EXPECT_GT(tally.compared, 1000u);
    std::printf("compared %zu lines, %zu with an intended difference mended\n", tally.compared, tally.mended);
}

TEST(UrlNodeDifferential, FreshCorpusMatchesNode)
{
    SKIP_WITHOUT_NODE();
    // Another seed may be asked for, to explore.
    char const* seed = std::getenv("URL_CORPUS_SEED");
    auto const outcome = run_program({"node", URL_CORPUS_GENERATOR_PATH, seed ? seed : "20260", "3000"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    std::istringstream corpus{outcome.standard_output};
    auto const tally = compare_corpus(corpus);
    std::printf("compared %zu lines, %zu with an intended difference mended\n", tally.compared, tally.mended);
}

}
