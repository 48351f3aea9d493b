#include <ZazUri/path/encoding.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void expect(bool condition, char const* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "FuzzPathEncoding: %s\n", what);
    std::abort();
}

}

// Any bytes must decode or be refused cleanly. What decodes must encode back
// to the bytes it came from (an empty path is always written with fill rule
// 0), and its walk and bounds must stay inside its arrays.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    namespace encoding = gfx::path::encoding;
    std::span<std::uint8_t const> const input{data, size};
    auto const decoded = encoding::decode(input);
    if (!decoded)
        return 0;

    auto const encoded = encoding::encode(*decoded);
    if (decoded->is_empty())
        expect(encoded.size() == encoding::header_size && encoded[1] == 0, "an empty path encodes as the empty form");
    else
        expect(std::equal(encoded.begin(), encoded.end(), input.begin(), input.end()), "a decoded path encodes to its own bytes");
    auto const again = encoding::decode(encoded);
    expect(again && (decoded->is_empty() ? again->is_empty() : *again == *decoded), "a re-encoded path decodes to the same path");

    std::size_t segments = 0;
    for ([[maybe_unused]] auto const& segment : decoded->segments())
        ++segments;
    expect(segments <= decoded->verbs().size(), "one segment at most per verb");
    auto const bounds = decoded->bounds();
    expect(bounds.width >= 0 && bounds.height >= 0, "bounds are not negative");
    return 0;
}
