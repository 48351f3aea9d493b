/*
 * Compiles expression text with the regex engine and keeps the engine's types behind the abstract
 * interface. The options become one flag word, and the compiled regex is moved into a shared
 * object whose exec and test start at offset 0.
 */
#include <LibURL/SecondHalf/pattern/expression.h>
#include <VavIvizu/regex/regex.h>
#include <variant>

namespace url::pattern {

namespace {

    // Unicode sets on (byte 5), unicode off (byte 4), ignore case (byte 1)
    // as the options ask.
    std::uint64_t flag_word(bool ignore_case)
    {
        // Bit 40 is the lowest bit of byte 5 and bit 8 that of byte 1, so with ignore_case the
        // word is 0x10000000100.
        std::uint64_t word = std::uint64_t{1} << 40;
        if (ignore_case)
            word |= std::uint64_t{1} << 8;
        return word;
    }

    class EngineExpression final : public CompiledExpression {
    public:
        explicit EngineExpression(regex::Regex regex)
            : m_regex(std::move(regex))
        {
        }

        std::uint32_t capture_count() const override { return m_regex.capture_count(); }

        bool exec(std::u16string_view text, ak::Vector<std::int32_t>& captures) override
        {
            // The engine writes into the caller's storage with its size as the limit. Nothing here
            // grows the vector, so it must be sized beforehand.
            auto const status = m_regex.exec_utf16(units_of(text), text.size(), 0, captures.data(), static_cast<std::uint32_t>(captures.size()));
            return status == regex::VmStatus::Matched;
        }

        bool test(std::u16string_view text) override { return m_regex.test_utf16(units_of(text), text.size(), 0) == regex::VmStatus::Matched; }

    private:
        static std::uint16_t const* units_of(std::u16string_view text) { return reinterpret_cast<std::uint16_t const*>(text.data()); }

        regex::Regex m_regex;
    };

}

Result<std::shared_ptr<CompiledExpression>> CompiledExpression::compile(std::string_view expression, bool ignore_case)
{
    auto compiled = regex::Regex::compile_utf8(expression, regex::flags_from_word(flag_word(ignore_case)));
    if (auto const* error = std::get_if<regex::ParseError>(&compiled))
        return ErrorText{error->message()};
    // The regex is moved, leaving the shared object as its one owner.
    std::shared_ptr<CompiledExpression> holder = std::allocate_shared<EngineExpression>(ak::Allocator<EngineExpression>(), std::get<regex::Regex>(std::move(compiled)));
    return holder;
}

}
