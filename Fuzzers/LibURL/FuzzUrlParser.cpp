// Arbitrary text in each storage form, parsed with and without a base and
// run through the parser's state overrides on fixed URLs. A parse that
// succeeds is ASCII with consistent offsets and parses again to itself; a
// state-override run leaves a consistent ASCII record whatever it returns.
//
// The first byte chooses: bits 0-1 the storage form, bits 2-4 the base, and
// with bit 5 the second byte a state (taken modulo 21) and bits 6-7 the URL
// that the state runs on.

#include "../LibWebRTC/FuzzCheck.h"
#include <LibURL/SecondHalf/url/parser.h>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

char const* const urls[] = {
    "http://u:p@h:81/a/b?q#f",
    "file:///C:/x/y",
    "sc:/.//x?q",
    "sc:abc?x",
    "sc://h/p",
    "ws://[::1]/",
    "file://host/share",
    "https://xn--9ca.com/",
};

bool is_ascii(std::string_view text)
{
    for (auto c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void check_record(url::URL const& url)
{
    fuzz_check(is_ascii(url.serialize()), "a serialization is ASCII");
    fuzz_check(url.view().is_consistent(), "a record's offsets are consistent");
}

void check_parse(url::InputView input, std::optional<url::URLView> base)
{
    auto const url = url::URL::parse(input, base);
    if (!url)
        return;
    check_record(*url);
    auto const reparsed = url::URL::parse(url->serialize());
    fuzz_check(reparsed.has_value(), "a serialization parses");
    fuzz_check(reparsed->serialize() == url->serialize(), "a serialization parses to itself");
    fuzz_check(reparsed->offsets() == url->offsets(), "a serialization parses to the same offsets");
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    auto const control = data[0];
    auto const state = data[1];
    std::string_view const bytes(reinterpret_cast<char const*>(data + 2), size - 2);
    std::vector<char16_t> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    url::InputView input;
    switch (control & 3) {
    case 0:
        input = url::InputView(bytes);
        break;
    case 1:
        input = url::InputView::latin1(bytes);
        break;
    default:
        input = url::InputView::utf16({units.data(), units.size()});
        break;
    }

    std::size_t const base_index = control >> 2 & 7;
    std::optional<url::URL> base;
    if (base_index < std::size(urls))
        base = url::URL::parse(urls[base_index]);
    check_parse(input, std::nullopt);
    if (base)
        check_parse(input, base->view());

    auto const override_state = static_cast<url::ParserState>(state % 21);
    if (control & 0x20) {
        auto url = *url::URL::parse(urls[control >> 6]);
        (void)url::URL::set_with_state_override(url, input, static_cast<std::uint8_t>(override_state));
        check_record(url);
    }
    return 0;
}
