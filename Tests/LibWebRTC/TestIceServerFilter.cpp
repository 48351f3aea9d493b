/*
 * Runs JSON configurations through webrtc::filter_ice_servers and compares the filtered result or
 * the error text, together with the warnings logged on the way. Small builders assemble the JSON
 * from raw fragments, and tables of Case rows are handed one by one to run. The warnings are
 * caught by a process-wide logger writing to a memory file, which run empties before each call and
 * reads after it. Because that file and its offset are shared, cases must run one after another.
 */
#include "ServiceTestHelpers.h"
#include <LibWebRTC/Service/IceServerFilter.h>
#include <LibWebRTC/Service/Logger.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>
#include <vector>

using webrtc::HostCandidateMode;
using webrtc::RTCBundlePolicy;
using webrtc::RTCIceTransportPolicy;

namespace {

// The process's logger writes into a memory file that each case empties.
int log_fd()
{
    // The static gets the logger installed once, on the first call; later calls only return the
    // descriptor, which stays open because the logger keeps writing to it. ASSERT macros would not
    // compile here, since they return void and the lambda returns a value.
    static int const fd = [] {
        int const fd = ::memfd_create("filter-log", 0);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(webrtc::install_logger(webrtc::Logger{webrtc::LogFilter::parse(webrtc::default_service_log_filter), webrtc::LogStyle::Never, fd}));
        return fd;
    }();
    return fd;
}

// The messages logged since the last call, without time, level and target.
std::vector<std::string> take_logged_messages()
{
    int const fd = log_fd();
    // The logger was given this same descriptor, so the current offset is the number of bytes
    // written since the file was last emptied. pread leaves that offset where it is.
    auto const size = ::lseek(fd, 0, SEEK_CUR);
    std::string text(static_cast<size_t>(size), '\0');
    EXPECT_EQ(::pread(fd, text.data(), text.size(), 0), size);
    // Truncating alone leaves the offset at the old end, and the next write would put a gap of
    // zero bytes before its message. Hence the seek back to 0.
    EXPECT_EQ(::ftruncate(fd, 0), 0);
    ::lseek(fd, 0, SEEK_SET);
    std::vector<std::string> messages;
    size_t line_start = 0;
    // Relies on each record ending in a newline, since the next one starts at line_end + 1.
    while (line_start < text.size()) {
        auto const line_end = text.find('\n', line_start);
        auto const line = text.substr(line_start, line_end - line_start);
        // A record of another level or target fails the case here, so the returned text can leave
        // the prefix out. The cut is at the first "] "; a later one inside the message is kept.
        EXPECT_NE(line.find(" WARN  tarnwick_webrtc::service] "), std::string::npos) << line;
        messages.push_back(line.substr(line.find("] ") + 2));
        line_start = line_end + 1;
    }
    return messages;
}

// The texts go in without JSON escaping, so they must hold no quotes or backslashes. run expects
// the default user name and credential on every server that is kept.
std::string server(std::vector<std::string> const& urls, char const* username = "u", char const* credential = "c")
{
    std::string json = R"({"urls":[)";
    for (size_t i = 0; i < urls.size(); ++i)
        json += (i ? ",\"" : "\"") + urls[i] + "\"";
    return json + R"(],"username":")" + username + R"(","credential":")" + credential + "\"}";
}

// The arguments are JSON source, not plain values, which is why the policies carry their own
// quotes. This lets a case pass {} or 1.5 where another type is expected.
std::string configuration(std::string const& servers, std::string const& transport_policy = R"("all")", std::string const& bundle_policy = R"("balanced")",
    std::string const& pool_size = "0", std::string const& host_candidates = R"("exposed")")
{
    return R"({"ice_servers":[)" + servers + R"(],"ice_transport_policy":)" + transport_policy + R"(,"bundle_policy":)" + bundle_policy
        + R"(,"ice_candidate_pool_size":)" + pool_size + R"(,"host_candidates":)" + host_candidates + "}";
}

std::string restricted_warning(std::string const& url) { return "ignoring ICE server '" + url + "' on a restricted port"; }
std::string unsupported_warning(std::string const& url) { return "ignoring ICE server '" + url + "': only STUN and TURN over UDP are supported"; }

// " at line 1 column {}" for the byte that ends the first occurrence of the
// anchor, counted from its start.
std::string at_end_of(std::string const& text, std::string const& anchor, size_t occurrence = 1)
{
    // position is 0-based, so adding the anchor's length gives the 1-based column of its last
    // byte: 3 bytes found at position 10 end in column 13. The anchor must occur at least the
    // given number of times, and on the first line, as the line number is fixed.
    size_t position = std::string::npos;
    for (size_t i = 0; i < occurrence; ++i)
        position = text.find(anchor, position == std::string::npos ? 0 : position + 1);
    return " at line 1 column " + std::to_string(position + anchor.size());
}

std::vector<std::string> many_urls(size_t count, std::string const& url)
{
    return std::vector<std::string>(count, url);
}

// What a successful call must return. The defaults match those of configuration(), so a row names
// only what differs. The URLs are grouped by server and in order.
struct Expected {
    std::vector<std::vector<std::string>> servers;
    RTCIceTransportPolicy transport_policy{RTCIceTransportPolicy::All};
    RTCBundlePolicy bundle_policy{RTCBundlePolicy::Balanced};
    uint8_t pool_size{0};
    HostCandidateMode mode{HostCandidateMode::Exposed};
};

struct Case {
    std::string name;
    std::string json;
    bool network_disabled;
    // Holds an Expected if the call should succeed, or the exact error text if it should fail.
    std::variant<Expected, std::string> outcome;
    // Compared whole and in the order logged, so an empty list asserts that nothing was logged,
    // even when the call fails.
    std::vector<std::string> warnings;
};

void run(Case const& test_case)
{
    SCOPED_TRACE(test_case.name);
    // The first call installs the logger, which must happen before the filter runs or its warnings
    // would miss the memory file. Later calls also clear what a case left behind when it returned
    // early at an ASSERT.
    take_logged_messages();
    auto result = webrtc::filter_ice_servers(test_case.json, test_case.network_disabled);
    if (auto const* error = std::get_if<std::string>(&test_case.outcome)) {
        EXPECT_EQ(error_text_of(result), *error);
    } else {
        ASSERT_FALSE(result.is_error()) << error_text_of(result);
        auto const& expected = std::get<Expected>(test_case.outcome);
        auto const& filtered = result.value();
        auto const& configuration = filtered.configuration;
        std::vector<std::vector<std::string>> servers;
        for (auto const& ice_server : configuration.ice_servers) {
            servers.emplace_back();
            for (auto const& url : ice_server.urls)
                servers.back().push_back(text_of(url));
            EXPECT_EQ(text_of(ice_server.username), "u");
            EXPECT_EQ(text_of(ice_server.credential), "c");
        }
        // URLs are compared as the configuration spelled them: turn:h is expected back as turn:h,
        // with no port or transport added.
        EXPECT_EQ(servers, expected.servers);
        EXPECT_EQ(configuration.ice_transport_policy, expected.transport_policy);
        EXPECT_EQ(configuration.bundle_policy, expected.bundle_policy);
        EXPECT_EQ(configuration.ice_candidate_pool_size, expected.pool_size);
        // No accepted case supplies a mux policy or a peer identity, so both must come out at
        // these values.
        EXPECT_EQ(configuration.rtcp_mux_policy, webrtc::RTCRtcpMuxPolicy::Unspecified);
        EXPECT_TRUE(configuration.peer_identity.empty());
        EXPECT_EQ(filtered.host_candidate_mode, expected.mode);
    }
    EXPECT_EQ(take_logged_messages(), test_case.warnings);
}

}

TEST(IceServerFilter, KeepsUsableServersAndLogsWhatItDrops)
{
    // 16 + 17 = 33 URLs, one more than the row that still passes with 32. All would be dropped for
    // port 22, so an error without warnings shows that URLs are counted across servers and before
    // filtering.
    auto const thirty_three_restricted = configuration(server(many_urls(16, "stun:h:22")) + "," + server(many_urls(17, "stun:h:22")));
    // Dropped URLs leave the rest of their server in place, and a server with none left
    // disappears. Ports 22 and 1023 are dropped, while 53, 80, 443 and 1024 stay. turns:h:22
    // breaks both rules but gets only the unsupported warning. A URL that does not parse fails the
    // whole call. With the network disabled, servers vanish without a warning, the policy becomes
    // Relay and the mode None, yet policy and count errors are still reported.
    Case const cases[] = {
        {"no servers", configuration(""), false, Expected{}, {}},
        {"32 URLs", configuration(server(many_urls(16, "stun:10.0.0.1")) + "," + server(many_urls(16, "turn:h"))), false,
            Expected{{many_urls(16, "stun:10.0.0.1"), many_urls(16, "turn:h")}}, {}},
        {"33 URLs that would all be dropped", thirty_three_restricted, false, std::string{"Too many ICE server URLs"}, {}},
        {"restricted port", configuration(server({"stun:h:22"})), false, Expected{}, {restricted_warning("stun:h:22")}},
        {"ports that stay", configuration(server({"stun:h:53", "stun:h:3478"}) + "," + server({"stun:h:80", "stun:h:443", "stun:h:1024"})), false,
            Expected{{{"stun:h:53", "stun:h:3478"}, {"stun:h:80", "stun:h:443", "stun:h:1024"}}}, {}},
        {"highest restricted port", configuration(server({"stun:h:1023", "stun:h:65535"})), false, Expected{{{"stun:h:65535"}}},
            {restricted_warning("stun:h:1023")}},
        {"secure and TCP servers", configuration(server({"turns:h", "turn:h?transport=tcp", "stuns:h", "turn:h", "turn:h:3479?transport=udp"})), false,
            Expected{{{"turn:h", "turn:h:3479?transport=udp"}}},
            {unsupported_warning("turns:h"), unsupported_warning("turn:h?transport=tcp"), unsupported_warning("stuns:h")}},
        {"unsupported before restricted", configuration(server({"turns:h:22"})), false, Expected{}, {unsupported_warning("turns:h:22")}},
        {"URL that does not parse", configuration(server({"stun:h"}) + "," + server({"stun:h:99999"})), false,
            std::string{"Invalid ICE server URL 'stun:h:99999': invalid port"}, {}},
        {"relay", configuration("", R"("relay")"), false, Expected{{}, RTCIceTransportPolicy::Relay}, {}},
        {"capitalised policy", configuration("", R"("Relay")"), false, std::string{"Invalid ICE transport policy"}, {}},
        {"other policy", configuration("", R"("none")"), false, std::string{"Invalid ICE transport policy"}, {}},
        {"max-compat", configuration("", R"("all")", R"("max-compat")"), false, Expected{{}, RTCIceTransportPolicy::All, RTCBundlePolicy::MaxCompat}, {}},
        {"max-bundle", configuration("", R"("all")", R"("max-bundle")"), false, Expected{{}, RTCIceTransportPolicy::All, RTCBundlePolicy::MaxBundle}, {}},
        {"maxbundle", configuration("", R"("all")", R"("maxbundle")"), false, std::string{"Invalid bundle policy"}, {}},
        {"maxcompat", configuration("", R"("all")", R"("maxcompat")"), false, std::string{"Invalid bundle policy"}, {}},
        {"transport policy checked first", configuration("", R"("x")", R"("y")"), false, std::string{"Invalid ICE transport policy"}, {}},
        {"pool 255", configuration("", R"("all")", R"("balanced")", "255"), false, Expected{{}, RTCIceTransportPolicy::All, RTCBundlePolicy::Balanced, 255}, {}},
        {"obfuscated", configuration("", R"("all")", R"("balanced")", "0", R"("obfuscated")"), false,
            Expected{{}, RTCIceTransportPolicy::All, RTCBundlePolicy::Balanced, 0, HostCandidateMode::Obfuscated}, {}},
        {"obfuscated as an object", configuration("", R"("all")", R"("balanced")", "0", R"({"obfuscated":null})"), false,
            Expected{{}, RTCIceTransportPolicy::All, RTCBundlePolicy::Balanced, 0, HostCandidateMode::Obfuscated}, {}},
        {"extra members of every type", R"({"a":1,"ice_servers":[{"x":{"y":[1,2.5,null]},"urls":["stun:h"],"username":"u","z":"s","credential":"c","w":true}],)"
                                        R"("ice_transport_policy":"all","b":[],"bundle_policy":"balanced","c":{},"ice_candidate_pool_size":0,"host_candidates":"exposed","d":null})",
            false, Expected{{{"stun:h"}}}, {}},
        {"members in another order", R"({"host_candidates":"exposed","ice_candidate_pool_size":7,"bundle_policy":"max-bundle","ice_transport_policy":"relay","ice_servers":[]})",
            false, Expected{{}, RTCIceTransportPolicy::Relay, RTCBundlePolicy::MaxBundle, 7}, {}},
        {"array forms", R"([[[["stun:h"],"u","c"]],"all","balanced",3,"exposed"])", false,
            Expected{{{"stun:h"}}, RTCIceTransportPolicy::All, RTCBundlePolicy::Balanced, 3}, {}},
        {"white space around the document", " \t\r\n" + configuration("") + "\n ", false, Expected{}, {}},
        {"network disabled", configuration(server({"stun:h"}) + "," + server({"turn:h"}) + "," + server({"stun:10.0.0.1"}), R"("all")", R"("balanced")", "0", R"("obfuscated")"),
            true, Expected{{}, RTCIceTransportPolicy::Relay, RTCBundlePolicy::Balanced, 0, HostCandidateMode::None}, {}},
        {"network disabled with a bad bundle policy", configuration(server({"stun:h"}), R"("all")", R"("max_bundle")"), true, std::string{"Invalid bundle policy"}, {}},
        {"network disabled with too many URLs", thirty_three_restricted, true, std::string{"Too many ICE server URLs"}, {}},
    };
    for (auto const& test_case : cases)
        run(test_case);
}

// Errors from reading the JSON carry a place, unlike the policy errors above. The column is the
// last byte of a bad string or number, the opening brace of an unexpected object, or the closing
// bracket of an array of the wrong length.
TEST(IceServerFilter, ReadingErrorsNameTheirPlace)
{
    auto const pool_256 = configuration("", R"("all")", R"("balanced")", "256");
    auto const pool_negative = configuration("", R"("all")", R"("balanced")", "-1");
    auto const pool_fraction = configuration("", R"("all")", R"("balanced")", "1.5");
    // Also lacks two members, but the duplicate is met first, while the object is still being
    // read.
    auto const duplicate = R"({"ice_servers":[],"bundle_policy":"balanced","ice_transport_policy":"all","bundle_policy":"balanced"})";
    auto const missing = R"({"ice_servers":[],"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0})";
    auto const urls_text = configuration(R"({"urls":"x","username":"","credential":""})");
    auto const username_number = configuration(R"({"urls":[],"username":5,"credential":""})");
    auto const unknown_variant = configuration("", R"("all")", R"("balanced")", "0", R"("Exposed")");
    // The extra value is the last two bytes, so its opening brace is at column size() - 1.
    auto const second_value = configuration("") + " {}";
    // The first closing bracket ends the empty server list, so the expected place is the second
    // one.
    auto const short_array = R"([[],"all","balanced",0])";
    auto const long_array = R"([[],"all","balanced",0,"exposed",1,2])";
    auto const short_server = configuration(R"([["stun:h"],"u"])");
    // The outer object is one level, so 126 brackets make 127 levels, which are accepted and leave
    // only the missing member to report. With one bracket more, the last of them opens level 128
    // at column 5 + 127 = 132.
    auto const depth_127 = R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
    auto const depth_128 = R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
    Case const cases[] = {
        {"pool 256", pool_256, false, "invalid value: integer `256`, expected u8" + at_end_of(pool_256, "256"), {}},
        {"pool -1", pool_negative, false, "invalid value: integer `-1`, expected u8" + at_end_of(pool_negative, "-1"), {}},
        {"pool 1.5", pool_fraction, false, "invalid type: floating point `1.5`, expected u8" + at_end_of(pool_fraction, "1.5"), {}},
        {"duplicate member", duplicate, false, "duplicate field `bundle_policy`" + at_end_of(duplicate, R"("bundle_policy")", 2), {}},
        {"missing member", missing, false, "missing field `host_candidates` at line 1 column " + std::to_string(std::string(missing).size()), {}},
        {"urls as text", urls_text, false, R"(invalid type: string "x", expected a sequence)" + at_end_of(urls_text, R"("x")"), {}},
        {"user name as a number", username_number, false, "invalid type: integer `5`, expected a string" + at_end_of(username_number, "5"), {}},
        {"unknown host candidates", unknown_variant, false, "unknown variant `Exposed`, expected `exposed` or `obfuscated`" + at_end_of(unknown_variant, R"("Exposed")"), {}},
        {"second value", second_value, false, "trailing characters at line 1 column " + std::to_string(second_value.size() - 1), {}},
        {"array of four", short_array, false, "invalid length 4, expected struct HostConfiguration with 5 elements" + at_end_of(short_array, "]", 2), {}},
        {"array of seven", long_array, false, "invalid length 7, expected struct HostConfiguration with 5 elements" + at_end_of(long_array, "]", 2), {}},
        {"server of two", short_server, false, "invalid length 2, expected struct RTCIceServer with 3 elements" + at_end_of(short_server, "]", 2), {}},
        {"object instead of text", configuration("", "{}"), false, "invalid type: map, expected a string" + at_end_of(configuration("", "{}"), ":{"), {}},
        {"not an object", "5", false, std::string{"invalid type: integer `5`, expected struct HostConfiguration at line 1 column 1"}, {}},
        {"127 levels", depth_127, false, "missing field `ice_servers`" + at_end_of(depth_127, "}"), {}},
        {"128 levels", depth_128, false, "recursion limit exceeded at line 1 column 132", {}},
        {"second line", "{\n\"ice_servers\": 5}", false, std::string{"invalid type: integer `5`, expected a sequence at line 2 column 16"}, {}},
    };
    for (auto const& test_case : cases)
        run(test_case);
}
