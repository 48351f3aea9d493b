/*
 * Builds the parts of a compiled pattern: merged character ranges, flat unions of matchers, and
 * the instruction list with its jump targets. A forward jump is pushed with its target open and
 * patched once the destination index is known.
 */
#include <AK/SecondHalf/Panic.h>
#include <VavIvizu/bytecode/bytecode.h>
#include <algorithm>
#include <limits>

namespace regex::bytecode {

CharRanges CharRanges::normalized(ak::Vector<CharRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](CharRange const& a, CharRange const& b) { return a.start < b.start; });
    CharRanges result;
    // Sorted order means that only the last kept range can touch the next one. The + 1 joins
    // neighbours too, so 48-52 and 53-57 become 48-57.
    for (auto const& range : ranges) {
        if (!result.ranges.empty()) {
            auto& last = result.ranges.back();
            // An end at the top of the value space reaches everything after it.
            if (last.end == std::numeric_limits<std::uint32_t>::max() || range.start <= last.end + 1) {
                last.end = std::max(last.end, range.end);
                continue;
            }
        }
        result.ranges.push_back(range);
    }
    for (auto const& range : result.ranges) {
        if (range.start > 127)
            break;
        auto const last = std::min<std::uint32_t>(range.end, 127);
        // A range of 60-70 sets bits 60 to 63 of word 0 and bits 0 to 6 of word 1.
        for (auto word = range.start / 64; word <= last / 64; ++word) {
            auto const low = std::max(range.start, word * 64) - word * 64;
            auto const high = std::min(last, word * 64 + 63) - word * 64;
            // A full word is handled apart because shifting a 64-bit value by 64 is undefined.
            auto const bits = high - low == 63 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (high - low + 1)) - 1);
            result.ascii[word] |= bits << low;
        }
    }
    return result;
}

static_assert(std::is_nothrow_move_constructible_v<Instruction>, "a growing program moves its instructions");

// Defaulted here because the members' type is still incomplete where Union is declared.
bool Union::operator==(Union const&) const = default;
bool CharMatcher::operator==(CharMatcher const&) const = default;

std::optional<CharMatcher> union_of(ak::Vector<CharMatcher> matchers)
{
    if (matchers.empty())
        return std::nullopt;
    if (matchers.size() == 1)
        return std::move(matchers[0]);
    Union all;
    for (auto& matcher : matchers) {
        // Splicing one level is enough, as a union's own members are never unions.
        if (auto* nested = std::get_if<Union>(&matcher.value)) {
            for (auto& member : nested->members)
                all.members.push_back(std::move(member));
        } else {
            all.members.push_back(std::move(matcher));
        }
    }
    return CharMatcher{std::move(all)};
}

std::uint32_t Program::push(Instruction instruction)
{
    // The highest index given out is thus 0xFFFFFFFE, and no instruction's index can be mistaken
    // for open_index.
    if (instructions.size() >= open_index)
        ak::panic("a program cannot hold more instructions than its indices reach");
    instructions.push_back(std::move(instruction));
    return static_cast<std::uint32_t>(instructions.size() - 1);
}

void Program::patch(std::uint32_t index, std::uint32_t target)
{
    if (index >= instructions.size())
        ak::panic("cannot patch an instruction beyond the end of the program");
    auto& instruction = instructions[index];
    if (auto* jump = std::get_if<Jump>(&instruction.value)) {
        jump->target = target;
        return;
    }
    if (auto* split = std::get_if<Split>(&instruction.value)) {
        // With both targets open, patching with 4 and then 9 sets prefer to 4 and other to 9; a
        // third call falls through to the panic.
        if (split->prefer == open_index) {
            split->prefer = target;
            return;
        }
        if (split->other == open_index) {
            split->other = target;
            return;
        }
    }
    ak::String message = "cannot patch non-jump instruction: ";
    message += debug_text(instruction);
    ak::panic(message);
}

}
