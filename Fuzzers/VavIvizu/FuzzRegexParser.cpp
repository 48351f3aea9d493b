/*
 * Puts one input through the pattern parser, the compiler and the matching machine, and aborts at
 * the first broken expectation. The entry point builds the flags, two readings of the pattern and
 * a subject in two widths, then calls check once for each reading. That walks the parsed tree with
 * TreeCheck, compiles it and hands the program to check_attempt for each width. TreeCheck carries
 * a running group count through its recursion, so nodes must be visited in pattern order and the
 * group names filled in before the walk starts. A refusal by the parser or the compiler ends only
 * the check of that reading.
 */
#include <Tests/VavIvizu/MatchAttempt.h>
#include <Tests/VavIvizu/ProgramCheck.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/parser.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

// Any pattern must parse or be refused with a message; what parses must be a
// well-formed tree: groups numbered 1 to the capture count in order of their
// opening, names listed with their groups, references to groups that exist,
// ordered ranges and quantifier bounds. What parses must compile to a sound
// program within the program cap, or be refused as too large or too deep;
// the program then runs at index 0 of the same bytes as a subject, on both
// widths, and must end within the step budget with captures inside the
// subject.
//
// Input: one byte of flags (bit i is flag i in the order of regex::Flags),
// then the pattern, read once as UTF-8 and once as UTF-16 (little-endian).

namespace {

using namespace regex::parser;

void expect(bool condition, char const* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "FuzzRegexParser: %s\n", what);
    std::abort();
}

// Serves a single walk of a single pattern: the count only grows, so a second walk with the same
// object would fail at the first capturing group.
struct TreeCheck {
    ParsedPattern const& pattern;
    std::uint32_t groups_seen{0};
    // Holds views, not copies, so the pattern must outlive the set. A name given to several groups
    // is kept once.
    std::set<std::string_view> names{};

    void check(Disjunction const& disjunction)
    {
        // An alternative without terms is fine, as in an empty pattern, but a disjunction without
        // alternatives is not.
        expect(!disjunction.alternatives.empty(), "a disjunction has an alternative");
        for (auto const& alternative : disjunction.alternatives) {
            for (auto const& term : alternative.terms) {
                if (term.quantifier) {
                    expect(term.quantifier->min <= max_quantifier_bound, "quantifier minimum in range");
                    // A missing maximum means no upper bound and skips this check, which is why
                    // the minimum is tested on its own above. Bounds 2 and 5 pass, 3 and 3 pass, 5
                    // and 2 fail.
                    expect(!term.quantifier->max || (term.quantifier->min <= *term.quantifier->max && *term.quantifier->max <= max_quantifier_bound),
                        "quantifier bounds ordered");
                }
                check(term.atom);
            }
        }
    }

    void check(Atom const& atom)
    {
        if (auto const* group = std::get_if<Group>(&atom.value)) {
            // The count goes up before the contents are walked, so an outer group comes before its
            // inner ones: in (a(b))(c) the groups must be 1, 2 and 3.
            expect(group->index == ++groups_seen, "groups numbered in order of opening");
            check(group->disjunction);
        } else if (auto const* group = std::get_if<NonCapturingGroup>(&atom.value)) {
            // This group takes no number itself, but capturing groups inside it do, so its
            // contents must still be walked; the same holds for lookarounds and modifier groups.
            check(group->disjunction);
        } else if (auto const* lookaround = std::get_if<Lookaround>(&atom.value)) {
            check(lookaround->disjunction);
        } else if (auto const* modifiers = std::get_if<ModifierGroup>(&atom.value)) {
            check(modifiers->disjunction);
        } else if (auto const* reference = std::get_if<Backreference>(&atom.value)) {
            // Compared with the pattern's total and not with the groups seen so far, because a
            // reference may stand before its group, as in \1(a).
            if (auto const* number = std::get_if<std::uint32_t>(&reference->target))
                expect(*number >= 1 && *number <= pattern.capture_count, "a numbered reference names a group");
            else
                expect(names.contains(std::get<ak::String>(reference->target)), "a named reference names a group");
        } else if (auto const* character = std::get_if<Char>(&atom.value)) {
            // Only the upper limit is tested, so a lone surrogate such as 0xD800 passes.
            expect(character->code_point <= 0x10FFFF, "characters are code points");
        } else if (auto const* character_class = std::get_if<CharacterClass>(&atom.value)) {
            check(*character_class);
        }
    }

    void check(CharacterClass const& character_class)
    {
        if (auto const* ranges = std::get_if<ClassRanges>(&character_class.contents)) {
            for (auto const& item : ranges->items) {
                if (auto const* range = std::get_if<Range>(&item.value))
                    expect(range->start <= range->end, "class ranges ordered");
            }
            // The contents are one of two alternatives; going on with ranges would make the
            // std::get below throw.
            return;
        }
        auto const& expression = std::get<SetExpression>(character_class.contents);
        for (auto const& operand : expression.operands) {
            if (auto const* range = std::get_if<Range>(&operand.value)) {
                // The kind is that of the directly enclosing expression. A nested class is checked
                // against its own kind, so a range may sit in a union nested inside another kind
                // of expression.
                expect(expression.kind == ClassSetKind::Union, "ranges only in unions");
                expect(range->start <= range->end, "set ranges ordered");
            } else if (auto const* nested = std::get_if<CharacterClass>(&operand.value)) {
                check(*nested);
            }
        }
    }
};

template<typename Unit>
void check_attempt(regex::bytecode::Program const& program, std::span<Unit const> subject)
{
    auto const result = regex_test::attempt<Unit>(program, subject, 0);
    expect(result.status != regex::vm::VmStatus::Interrupted, "no interrupt without a flag");
    // Captures count in units of the given width. -1 marks an unset slot, and the size itself is
    // allowed because an end lies one past the last unit: three units allow -1 to 3. The casts
    // keep the comparison signed; as unsigned, -1 would become a huge value.
    for (auto const value : result.captures)
        expect(value >= -1 && static_cast<std::int64_t>(value) <= static_cast<std::int64_t>(subject.size()), "captures inside the subject");
    // The attempt is made at index 0 only and does not search ahead, so a match must start there.
    // Its end may also be 0, for an empty match.
    if (result.status == regex::vm::VmStatus::Matched)
        expect(result.captures[0] == 0 && result.captures[1] >= 0, "a match starts at its attempt");
}

// Both members are views of storage owned by the entry point, which must stay alive and unchanged
// during the checks.
struct Subject {
    std::span<std::uint8_t const> bytes;
    std::span<std::uint16_t const> units;
};

void check(ParseResult<ParsedPattern> const& result, regex::Flags flags, Subject const& subject)
{
    if (auto const* error = std::get_if<ParseError>(&result)) {
        expect(!error->message().empty(), "an error has a message");
        return;
    }
    auto const& pattern = std::get<ParsedPattern>(result);
    expect(pattern.flags == flags, "the flags are kept");
    TreeCheck tree{pattern};
    // Starting at 0 makes the first index at least 1. The increase is strict: indexes 1 and 3
    // pass, while 1 and 1 or 3 and 1 fail.
    std::uint32_t previous_index = 0;
    for (auto const& [name, index] : pattern.group_names) {
        expect(index > previous_index && index <= pattern.capture_count, "names listed in group order");
        previous_index = index;
        tree.names.insert(name);
    }
    tree.check(pattern.root);
    // The walk has shown the numbers to run from 1 without gaps, so equal counts mean that no
    // group is missing from the tree.
    expect(tree.groups_seen == pattern.capture_count, "every group counted");
    auto const copy = pattern.root;
    expect(copy == pattern.root, "a copy equals its tree");

    auto const compiled = regex::compiler::compile(pattern);
    if (auto const* error = std::get_if<ParseError>(&compiled)) {
        // The pattern has already parsed, so a syntax error at this stage would be a failure.
        expect(error->kind == ParseErrorKind::PatternTooLarge || error->kind == ParseErrorKind::NestedTooDeeply, "compiling fails only on size or depth");
        return;
    }
    auto const fault = regex_test::program_fault(std::get<regex::bytecode::Program>(compiled));
    // Printed before the expectation, which aborts with a fixed text and would lose the detail.
    if (!fault.empty())
        std::fprintf(stderr, "FuzzRegexParser: %s\n", fault.c_str());
    expect(fault.empty(), "a compiled program is sound");
    auto const& program = std::get<regex::bytecode::Program>(compiled);
    check_attempt(program, subject.bytes);
    check_attempt(program, subject.units);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Without a flags byte there is nothing to read, and size - 1 below would wrap round. A single
    // byte is enough and gives an empty pattern.
    if (size == 0)
        return 0;
    regex::Flags flags;
    // The order here fixes which bit sets which flag: 0x12 has bits 1 and 4, so it sets
    // ignore_case and unicode. Reordering would change what existing inputs mean. No combination
    // is filtered out, so the parser also meets unicode together with unicode_sets.
    bool* const fields[] = {&flags.global, &flags.ignore_case, &flags.multiline, &flags.dot_all, &flags.unicode, &flags.unicode_sets,
        &flags.sticky, &flags.has_indices};
    for (std::size_t i = 0; i < 8; ++i)
        *fields[i] = (data[0] >> i) & 1;
    std::string_view const pattern{reinterpret_cast<char const*>(data + 1), size - 1};
    ak::Vector<std::uint16_t> units;
    // Takes whole pairs only: with size 4, bytes 1 and 2 form a unit and byte 3 is dropped. The
    // bytes 0x61 0x00 give 0x0061.
    for (std::size_t i = 1; i + 1 < size; i += 2)
        units.push_back(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8)));
    Subject const subject{{data + 1, size - 1}, units};
    check(parse_utf8(pattern, flags), flags, subject);

    // The same bytes make a different pattern here, as each pair is one unit, while the subject
    // stays the one used for the first reading.
    auto const code_points = code_points_from_utf16(units);
    check(parse_code_points(code_points, flags), flags, subject);
    return 0;
}
