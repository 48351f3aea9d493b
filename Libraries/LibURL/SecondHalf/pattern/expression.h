#pragma once

// The one place where URL patterns meet the regular-expression engine: a
// compiled expression in unicode-sets mode, run over UTF-16 text from its
// start. Every outcome of a run other than a match is no match, so a page's
// pattern that hits the engine's limits simply does not match.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/pattern/result.h>
#include <cstdint>
#include <memory>
#include <string_view>

namespace url::pattern {

class CompiledExpression {
public:
    // Fails with the engine's own text of what is wrong with the expression.
    static Result<std::shared_ptr<CompiledExpression>> compile(std::string_view expression, bool ignore_case);

    virtual ~CompiledExpression() = default;

    // Capturing groups, group 0 not counted.
    virtual std::uint32_t capture_count() const = 0;
    // On a match fills captures, two entries per group from group 0 on,
    // -1 for a group that took no part; captures holds at least
    // 2 * (capture_count() + 1) entries.
    virtual bool exec(std::u16string_view text, ak::Vector<std::int32_t>& captures) = 0;
    virtual bool test(std::u16string_view text) = 0;
};

}
