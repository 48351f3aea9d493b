/*
 * Compiles regex patterns and compares the resulting bytecode with exact listings, instruction
 * counts and error messages. Most tests go through one chain of helpers that parses flags and
 * pattern, compiles the tree, checks the program for soundness and hands it back for closer
 * inspection. Tests that expect a compile error take the plain outcome text instead, which also
 * works in a forked child or on another thread because it records no test failure there. The
 * remaining tests exercise the bytecode types directly: filling in jump targets, and normalising
 * character ranges against a brute-force membership table.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibUnicode/SecondHalf/unicode.h>
#include <Tests/VavIvizu/DeepPatterns.h>
#include <Tests/VavIvizu/ProgramCheck.h>
#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/parser.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace regex;
using namespace regex::bytecode;

namespace {

// A parse failure is recorded with the flag text first; std::get then throws, so the test doesn't
// go on with made-up flags.
Flags flags_of(std::string_view text)
{
    auto const flags = parser::parse_flags(text);
    EXPECT_TRUE(std::holds_alternative<Flags>(flags)) << text;
    return std::get<Flags>(flags);
}

// On a parse error the failure is recorded and an empty pattern returned, so a loop over many
// cases can continue with the next one.
parser::ParsedPattern parsed(std::string_view pattern, std::string_view flags)
{
    auto result = parser::parse_utf8(pattern, flags_of(flags));
    if (auto const* error = std::get_if<parser::ParseError>(&result)) {
        // Only the first 40 bytes are printed, since some patterns here are built from thousands
        // of repeated pieces.
        ADD_FAILURE() << pattern.substr(0, 40) << " /" << flags << ": " << error->message();
        return {};
    }
    return std::get<parser::ParsedPattern>(std::move(result));
}

// The compile error's message, or "compiled".
std::string compile_outcome(parser::ParsedPattern const& pattern)
{
    auto const compiled = compiler::compile(pattern);
    if (auto const* error = std::get_if<parser::ParseError>(&compiled))
        return std::string(error->message());
    return "compiled";
}

// Parses, compiles and runs program_fault on the result, so a test that obtains its program here
// gets the soundness check without asking for it. A compile error is recorded and yields an empty
// program.
Program compiled(std::string_view pattern, std::string_view flags)
{
    auto result = compiler::compile(parsed(pattern, flags));
    if (auto const* error = std::get_if<parser::ParseError>(&result)) {
        ADD_FAILURE() << pattern.substr(0, 40) << " /" << flags << ": " << error->message();
        return {};
    }
    auto program = std::get<Program>(std::move(result));
    EXPECT_EQ(regex_test::program_fault(program), "") << pattern << " /" << flags;
    return program;
}

// Joins the instructions' debug texts with "; ". Jump targets in the text are absolute indices
// into the program, counted from Save(0) at index 0.
std::string listing(Program const& program)
{
    std::string text;
    for (auto const& instruction : program.instructions)
        text += (text.empty() ? "" : "; ") + std::string(debug_text(instruction));
    return text;
}

std::size_t count_of(Program const& program, Instruction::Kind kind)
{
    return std::count_if(program.instructions.begin(), program.instructions.end(), [&](auto const& instruction) { return instruction.kind() == kind; });
}

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// In ProgramShapes expected is the listing of the whole program; in ClassShapes it leaves out the
// framing Save(0), Save(1) and Match.
struct ShapeCase {
    char const* pattern;
    char const* flags;
    char const* expected;
};

}

// Pins the exact code for each construct. In "a|bc" the Split at 1 prefers 2 (Char 97) and
// otherwise goes to 4 (Char 98); the Jump at 3 skips the second branch and lands on Save(1) at 6.
// Lookbehinds run backward, so (?<=ab) tests 98 before 97. Any change in instruction order or
// unrolling shows up here as a text difference, even if matching behaves the same.
TEST(Compiler, ProgramShapes)
{
    // A quantified single character becomes one loop instruction or a few plain copies. Longer
    // atoms unroll their minimum: (?:ab){2,5} is two copies and a counted loop of 0 to 3. A
    // minimum of 100001 isn't unrolled but counted in a register. A body that can match nothing,
    // as in (a*)*, saves its start position in register 4 and ends with a ProgressCheck on it,
    // which keeps an empty pass from looping forever. Repeated groups clear their capture
    // registers at the start of a pass, so no capture survives from the pass before.
    ShapeCase const cases[] = {
        {"", "", "Save(0); Save(1); Match"},
        {"a|bc", "", "Save(0); Split { prefer: 2, other: 4 }; Char(97); Jump(6); Char(98); Char(99); Save(1); Match"},
        {"a||b", "", "Save(0); Split { prefer: 2, other: 4 }; Char(97); Jump(7); Split { prefer: 5, other: 6 }; Jump(7); Char(98); Save(1); Match"},
        {"(?<=ab)", "", "Save(0); LookStart { positive: true, forward: false, end: 5 }; Char(98); Char(97); LookEnd; Save(1); Match"},
        {"(?!a)", "", "Save(0); LookStart { positive: false, forward: true, end: 4 }; Char(97); LookEnd; Save(1); Match"},
        {"(?<=(a)(b))", "", "Save(0); LookStart { positive: true, forward: false, end: 9 }; Save(4); Char(98); Save(5); Save(2); Char(97); Save(3); LookEnd; Save(1); Match"},
        {"a{0}(?:ab){0}(?:ab){0,0}", "", "Save(0); Save(1); Match"},
        {"a{3}", "", "Save(0); Char(97); Char(97); Char(97); Save(1); Match"},
        {"a{2,}", "", "Save(0); GreedyLoop { matcher: Char(97), min: 2, max: none }; Save(1); Match"},
        {"a{100001}", "", "Save(0); GreedyLoop { matcher: Char(97), min: 100001, max: 100001 }; Save(1); Match"},
        {"a+?", "", "Save(0); LazyLoop { matcher: Char(97), min: 1, max: none }; Save(1); Match"},
        {".*", "s", "Save(0); GreedyLoop { matcher: AnyChar { dot_all: true }, min: 0, max: none }; Save(1); Match"},
        {"(?:ab)?", "", "Save(0); RepeatStart { counter_reg: 2 }; RepeatCheck { counter_reg: 2, min: 0, max: 1, body: 4, greedy: true }; Jump(7); Char(97); Char(98); Jump(2); Save(1); Match"},
        {"(?:ab){2,5}", "", "Save(0); Char(97); Char(98); Char(97); Char(98); RepeatStart { counter_reg: 2 }; RepeatCheck { counter_reg: 2, min: 0, max: 3, body: 8, greedy: true }; Jump(11); Char(97); Char(98); Jump(6); Save(1); Match"},
        {"(?:ab)*?", "", "Save(0); Split { prefer: 5, other: 2 }; Char(97); Char(98); Jump(1); Save(1); Match"},
        {"(?:ab){100001}", "", "Save(0); RepeatStart { counter_reg: 2 }; RepeatCheck { counter_reg: 2, min: 100001, max: 100001, body: 4, greedy: true }; Jump(7); Char(97); Char(98); Jump(2); Save(1); Match"},
        {"(?:a?){100001}", "", "Save(0); RepeatStart { counter_reg: 2 }; RepeatCheck { counter_reg: 2, min: 100001, max: 100001, body: 4, greedy: true }; Jump(8); Save(3); GreedyLoop { matcher: Char(97), min: 0, max: 1 }; ProgressCheck { reg: 3, clear_captures: [], counter_reg: 2, min: 100001 }; Jump(2); Save(1); Match"},
        {"(a*)*", "", "Save(0); Split { prefer: 2, other: 10 }; Save(4); ClearRegister(2); ClearRegister(3); Save(2); GreedyLoop { matcher: Char(97), min: 0, max: none }; Save(3); ProgressCheck { reg: 4, clear_captures: [2, 3] }; Jump(1); Save(1); Match"},
        {"(a)+", "", "Save(0); Save(2); Char(97); Save(3); Split { prefer: 5, other: 11 }; ClearRegister(2); ClearRegister(3); Save(2); Char(97); Save(3); Jump(4); Save(1); Match"},
        {"(?:(a)|b(?=(c)))+", "", "Save(0); Split { prefer: 2, other: 6 }; Save(2); Char(97); Save(3); Jump(12); Char(98); LookStart { positive: true, forward: true, end: 12 }; Save(4); Char(99); Save(5); LookEnd; Split { prefer: 13, other: 29 }; ClearRegister(2); ClearRegister(3); ClearRegister(4); ClearRegister(5); Split { prefer: 18, other: 22 }; Save(2); Char(97); Save(3); Jump(28); Char(98); LookStart { positive: true, forward: true, end: 28 }; Save(4); Char(99); Save(5); LookEnd; Jump(12); Save(1); Match"},
        {"a|a?", "", "Save(0); GreedyLoop { matcher: Char(97), min: 0, max: 1 }; Save(1); Match"},
        {"a?|a", "", "Save(0); GreedyLoop { matcher: Char(97), min: 0, max: 1 }; Save(1); Match"},
        {"a|a??", "", "Save(0); Split { prefer: 2, other: 4 }; Char(97); Jump(5); LazyLoop { matcher: Char(97), min: 0, max: 1 }; Save(1); Match"},
        {"(?i:a)", "", "Save(0); PushModifiers { ignore_case: true, multiline: none, dot_all: none }; CharNoCase(97, 97); PopModifiers; Save(1); Match"},
        {"(?i:1)", "", "Save(0); PushModifiers { ignore_case: true, multiline: none, dot_all: none }; Char(49); PopModifiers; Save(1); Match"},
        {"(?m-s:^.)$", "s", "Save(0); PushModifiers { ignore_case: none, multiline: true, dot_all: false }; AssertStart { multiline: true }; AnyChar { dot_all: false }; PopModifiers; AssertEnd { multiline: false }; Save(1); Match"},
        {"\u00DF", "i", "Save(0); CharNoCase(223, 223); Save(1); Match"},
        {"\u00DF", "", "Save(0); Char(223); Save(1); Match"},
        {"\u00AA\u01C5", "i", "Save(0); Char(170); CharNoCase(453, 453); Save(1); Match"},
        {"\U0001F600", "", "Save(0); Char(55357); Char(56832); Save(1); Match"},
        {"(?<=\U0001F600)", "", "Save(0); LookStart { positive: true, forward: false, end: 5 }; Char(56832); Char(55357); LookEnd; Save(1); Match"},
        // Outside unicode mode a quantifier repeats the low surrogate only.
        {"\U0001F600?", "", "Save(0); Char(55357); GreedyLoop { matcher: Char(56832), min: 0, max: 1 }; Save(1); Match"},
        {"(?<=\U0001F600+)", "", "Save(0); LookStart { positive: true, forward: false, end: 5 }; GreedyLoop { matcher: Char(56832), min: 1, max: none }; Char(55357); LookEnd; Save(1); Match"},
        {"\U0001F600{0}q", "", "Save(0); Char(55357); Char(113); Save(1); Match"},
        {"\U0001F600{0}q", "u", "Save(0); Char(113); Save(1); Match"},
        {"\U0001F600?", "u", "Save(0); GreedyLoop { matcher: Char(128512), min: 0, max: 1 }; Save(1); Match"},
        {"(?<=\U0001F600)", "u", "Save(0); LookStart { positive: true, forward: false, end: 4 }; Char(128512); LookEnd; Save(1); Match"},
        {"(?<n>a)\\k<n>\\1\\b\\B", "", "Save(0); Save(2); Char(97); Save(3); BackrefNamed(\"n\"); Backref(1); AssertWordBoundary; AssertNonWordBoundary; Save(1); Match"},
        {"\\p{Lu}\\P{sc=Greek}", "u", "Save(0); UnicodeProperty { negated: false, name: \"Lu\", value: none, resolved: none }; UnicodeProperty { negated: true, name: \"sc\", value: \"Greek\", resolved: none }; Save(1); Match"},
        {"(?<=\\p{Emoji_Keycap_Sequence})", "v", nullptr},
    };
    // A case without a listing is checked for a sound program only.
    for (auto const& [pattern, flags, expected] : cases) {
        auto const program = compiled(pattern, flags);
        if (expected) {
            EXPECT_EQ(listing(program), expected) << pattern << " /" << flags;
        }
    }
}

// Pins how a character class is lowered. Members that are plain ranges merge into one CharClass,
// printed in hexadecimal: a-c and b-f become 61-66. Members that can't merge become a chain of
// Splits, or a single Union matcher when the class is the body of a loop.
TEST(Compiler, ClassShapes)
{
    // Set operations use lookbehinds: [\p{L}&&[a-z]] consumes a letter, then looks back at the
    // same character to require a-z, and -- does the same with a negative look. Negating a mixed
    // class takes a negative lookahead followed by AnyChar. Strings from \q are tried longest
    // first, so abc comes before de and x. Without the u or v flag an astral character in a class
    // counts as two separate surrogates, D83D and DE00.
    ShapeCase const cases[] = {
        {"[a-cb-f]", "", "CharClass { ranges: [61-66], negated: false }"},
        {"[\\d]", "", "CharClass { ranges: [30-39], negated: false }"},
        {"[\\d]", "u", "BuiltinClass(Digit)"},
        {"[^\\d]", "u", "BuiltinClass(NonDigit)"},
        {"[\\w]", "i", "CharClass { ranges: [30-39, 41-5A, 5F-5F, 61-7A], negated: false }"},
        {"[^\\W]", "", "CharClass { ranges: [0-2F, 3A-40, 5B-5E, 60-60, 7B-10FFFF], negated: true }"},
        {"[\\s\\d]", "i", "Split { prefer: 2, other: 4 }; BuiltinClass(Whitespace); Jump(5); BuiltinClass(Digit)"},
        {"[^\\s\\d]", "i", "LookStart { positive: false, forward: true, end: 7 }; Split { prefer: 3, other: 5 }; BuiltinClass(Whitespace); Jump(6); BuiltinClass(Digit); LookEnd; AnyChar { dot_all: true }"},
        {"(?<=[^\\d\\p{L}])", "u", nullptr},
        {"[]", "", "CharClass { ranges: [], negated: false }"},
        {"[^]", "", "CharClass { ranges: [], negated: true }"},
        {"[\U0001F600]", "", "CharClass { ranges: [D83D-D83D, DE00-DE00], negated: false }"},
        {"[\U0001F600\\s]", "i", "Split { prefer: 2, other: 4 }; Char(55357); Jump(8); Split { prefer: 5, other: 7 }; Char(56832); Jump(8); BuiltinClass(Whitespace)"},
        {"[\\0-\\u{10FFFF}]", "u", "CharClass { ranges: [0-10FFFF], negated: false }"},
        {"[ab]+", "", "GreedyLoop { matcher: CharClass { ranges: [61-62], negated: false }, min: 1, max: none }"},
        {"[\\da-c\\p{L}]*", "u", "GreedyLoop { matcher: Union(BuiltinClass(Digit), UnicodeProperty { negated: false, name: \"L\", value: none, resolved: none }, CharClass { ranges: [61-63], negated: false }), min: 0, max: none }"},
        // A nested union's members join the outer list: no union holds one.
        {"[\\d[\\w\\p{L}]]+", "v", "GreedyLoop { matcher: Union(BuiltinClass(Digit), BuiltinClass(Word), UnicodeProperty { negated: false, name: \"L\", value: none, resolved: none }), min: 1, max: none }"},
        {"[]", "v", "Fail"},
        {"[^]", "v", "AnyChar { dot_all: true }"},
        {"[a-c[x-z]\\q{d}]", "v", "Split { prefer: 2, other: 4 }; CharClass { ranges: [61-63], negated: false }; Jump(8); Split { prefer: 5, other: 7 }; CharClass { ranges: [78-7A], negated: false }; Jump(8); Char(100)"},
        {"[a-c[x-z]]", "v", "CharClass { ranges: [61-63, 78-7A], negated: false }"},
        {"[^a-c[x-z]]", "v", "CharClass { ranges: [61-63, 78-7A], negated: true }"},
        {"[\\q{abc|de}x]", "v", "Split { prefer: 2, other: 6 }; Char(97); Char(98); Char(99); Jump(11); Split { prefer: 7, other: 10 }; Char(100); Char(101); Jump(11); Char(120)"},
        {"[\\p{L}&&[a-z]]", "v", "UnicodeProperty { negated: false, name: \"L\", value: none, resolved: none }; LookStart { positive: true, forward: false, end: 5 }; CharClass { ranges: [61-7A], negated: false }; LookEnd"},
        {"[\\p{L}--[a-z]]", "v", "UnicodeProperty { negated: false, name: \"L\", value: none, resolved: none }; LookStart { positive: false, forward: false, end: 5 }; CharClass { ranges: [61-7A], negated: false }; LookEnd"},
        {"(?<=[\\q{ab}--\\q{ab}])", "v", nullptr},
        {"[\\w--\\d]+", "v", nullptr},
        // The empty string is a member: each pass must still consume.
        {"[\\q{}a]*", "v", "Split { prefer: 2, other: 8 }; Save(2); Split { prefer: 4, other: 6 }; Char(97); Jump(6); ProgressCheck { reg: 2, clear_captures: [] }; Jump(1)"},
    };
    for (auto const& [pattern, flags, expected] : cases) {
        auto const program = compiled(pattern, flags);
        if (!expected)
            continue;
        std::string body;
        // Skips Save(0) in front and Save(1), Match at the end; targets in the text still count
        // from the start of the whole program. Writing i + 2 < size, not i < size - 2, keeps the
        // unsigned subtraction from wrapping on the empty program that a failed compile returns.
        for (std::size_t i = 1; i + 2 < program.instructions.size(); ++i)
            body += (body.empty() ? "" : "; ") + std::string(debug_text(program.instructions[i]));
        EXPECT_EQ(body, expected) << pattern << " /" << flags;
    }
    // A group has no single-character matcher, even of single characters.
    auto const group_loop = compiled("(?:a|b)+", "");
    EXPECT_EQ(count_of(group_loop, Instruction::Kind::GreedyLoop), 0u);
    // One Split for the alternation in the mandatory first copy, one for the loop, and one for the
    // alternation inside the loop body.
    EXPECT_EQ(count_of(group_loop, Instruction::Kind::Split), 3u);

    // The class's ASCII map holds exactly its ASCII members.
    auto const ranges = std::get<CharClass>(compiled("[a-cb-f]", "").instructions[1].value).ranges;
    EXPECT_EQ(ranges.ascii[0], 0u);
    // The map is two 64-bit words: code point c is bit c % 64 of word c / 64. The letter a is 97,
    // so it is bit 33 of word 1, and 0x3F sets the six bits for a to f.
    EXPECT_EQ(ranges.ascii[1], std::uint64_t{0x3F} << (97 - 64));
    auto const everything = std::get<CharClass>(compiled("[\\0-\\u{10FFFF}]", "u").instructions[1].value).ranges;
    EXPECT_EQ(everything.ascii[0], ~std::uint64_t{0});
    EXPECT_EQ(everything.ascii[1], ~std::uint64_t{0});
}

TEST(Compiler, OptionalCopiesOfAnEmptyableAtomEachCheckTheirOwnProgress)
{
    // The layout is two bare loops at 1 and 2, then three groups of Split, Save, GreedyLoop,
    // ProgressCheck starting at 3, 7 and 11. The atom can match nothing, so an optional copy needs
    // a check of its own.
    auto const program = compiled("(?:a?){2,5}", "");
    // Two mandatory copies, then three copies each behind its own Split.
    EXPECT_EQ(count_of(program, Instruction::Kind::GreedyLoop), 5u);
    EXPECT_EQ(count_of(program, Instruction::Kind::Split), 3u);
    EXPECT_EQ(count_of(program, Instruction::Kind::RepeatCheck), 0u);
    std::vector<std::uint32_t> progress_registers;
    for (std::size_t i = 0; i < program.instructions.size(); ++i) {
        auto const* check = std::get_if<ProgressCheck>(&program.instructions[i].value);
        if (!check)
            continue;
        progress_registers.push_back(check->reg);
        // No counter is involved, because the copies are unrolled. The counted form (?:a?){100001}
        // in ProgramShapes does name its counter register here.
        EXPECT_FALSE(check->counter_reg);
        // Each copy is skippable on its own: its Split leads past its check.
        auto const& split = std::get<Split>(program.instructions[i - 3].value);
        // The Split stands three places before its check. For the first copy the check is at 6 and
        // the Split at 3, whose other target is 7, the start of the next copy.
        EXPECT_EQ(split.other, i + 1);
    }
    // Separate registers keep one copy's saved position from being overwritten by the next.
    // Comparing the whole list also makes the test fail if the loop met no check at all.
    EXPECT_EQ(progress_registers, (std::vector<std::uint32_t>{2, 3, 4}));
    // Registers 0 and 1 for the whole match plus one for each of the three progress checks.
    EXPECT_EQ(program.register_count, 5u);
}

// The strings of a property lie flat in one array, each as its length followed by that many
// values. Longest first means a longer sequence is tried before a shorter one that may be its
// prefix. A lookbehind keeps the order of the strings but reverses the values within each.
TEST(Compiler, StringPropertiesStandLongestFirstAndReverseInLookbehinds)
{
    // Copies the data of the first StringPropertyMatch. If there is none, the empty vector trips
    // the ASSERT_FALSE below instead of passing unnoticed.
    auto const strings_of = [](Program const& program) {
        for (auto const& instruction : program.instructions) {
            if (auto const* match = std::get_if<StringPropertyMatch>(&instruction.value))
                return std::vector<std::uint32_t>(match->strings.begin(), match->strings.end());
        }
        ADD_FAILURE() << "no StringPropertyMatch";
        return std::vector<std::uint32_t>{};
    };
    for (auto const* property : {"RGI_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji_Flag_Sequence"}) {
        auto const forward = strings_of(compiled(std::string("\\p{") + property + "}", "v"));
        auto const backward = strings_of(compiled(std::string("(?<=\\p{") + property + "})", "v"));
        // Equal sizes are required before the walk, since the same index reads both arrays.
        ASSERT_EQ(forward.size(), backward.size());
        ASSERT_FALSE(forward.empty()) << property;
        // Starts at the maximum so that the first string passes whatever its length.
        std::uint32_t previous_length = UINT32_MAX;
        std::size_t count = 0;
        // i steps from one length entry to the next by 1 + length at the end of the body, while
        // the loop header counts strings.
        for (std::size_t i = 0; i < forward.size(); ++count) {
            auto const length = forward[i];
            EXPECT_LE(length, previous_length) << property;
            previous_length = length;
            // Stops the test before a wrong length could send the reads below past the end.
            ASSERT_LE(i + 1 + length, forward.size());
            EXPECT_EQ(backward[i], length);
            // With a length of 3 at i = 0, backward[1] must equal forward[3], backward[2]
            // forward[2], and backward[3] forward[1].
            for (std::uint32_t k = 0; k < length; ++k)
                EXPECT_EQ(backward[i + 1 + k], forward[i + length - k]);
            i += 1 + length;
        }
        auto const words = unicode::property_strings(property);
        // The walk must find as many strings as the first word of the property table gives, so a
        // dropped or doubled string fails even if the order is right.
        EXPECT_EQ(count, words.at(0)) << property;
    }
}

// Forward jumps are pushed before their destination is known and patched later. A Split takes two
// patches: the first fills prefer, the second other.
TEST(Compiler, PatchFillsOpenTargetsAndStopsOnAnythingElse)
{
    Program program;
    program.push(Char{97});
    auto const split = program.push(Split{});
    program.patch(split, 7);
    program.patch(split, 9);
    EXPECT_EQ(debug_text(program.instructions[split]), "Split { prefer: 7, other: 9 }");
    auto const jump = program.push(Jump{});
    program.patch(jump, 3);
    EXPECT_EQ(debug_text(program.instructions[jump]), "Jump(3)");

    // EXPECT_DEATH runs this in a child process, so the program here stays unchanged between the
    // three checks. The expected messages are regular expressions, hence the escaped brackets and
    // braces.
    auto const patch_in_child = [&](std::uint32_t index) { ak::guard_entry_point([&] { program.patch(index, 1); }); };
    EXPECT_DEATH(patch_in_child(0), "cannot patch non-jump instruction: Char\\(97\\)");
    // Both targets were filled above, so a third patch finds no open one and must die rather than
    // overwrite a target.
    EXPECT_DEATH(patch_in_child(split), "cannot patch non-jump instruction: Split \\{ prefer: 7, other: 9 \\}");
    EXPECT_DEATH(patch_in_child(17), "cannot patch an instruction beyond the end of the program");
}

// Normalising is checked against membership worked out code point by code
// point over a small universe with random ranges, the top of the value space
// among them.
TEST(Compiler, CharRangesNormaliseLikeTheirMembership)
{
    // The fixed seed makes the rounds repeat exactly, so a failure can be reproduced.
    std::mt19937 random(33);
    constexpr std::uint32_t universe = 300;
    for (int round = 0; round < 2000; ++round) {
        ak::Vector<CharRange> ranges;
        // The extra slot at index 300 stands for values past the universe. Ordinary ranges are cut
        // at 299, so only a range that reaches the top sets it.
        std::vector<bool> member(universe + 1);
        bool reaches_top = false;
        // Between 0 and 5 ranges, so normalising an empty list is covered too. They come unsorted
        // and may overlap, touch or repeat.
        auto const count = random() % 6;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto const start = static_cast<std::uint32_t>(random() % universe);
            bool const to_top = random() % 10 == 0;
            auto const end = to_top ? UINT32_MAX : std::min<std::uint32_t>(start + random() % 40, universe - 1);
            ranges.push_back({start, end});
            // Capping at universe keeps a range ending at UINT32_MAX from running through four
            // billion values, and from never ending once c wraps to 0.
            for (auto c = start; c <= std::min(end, universe); ++c)
                member[c] = true;
            reaches_top |= to_top;
        }
        auto const normalized = CharRanges::normalized(ranges);
        std::vector<bool> covered(universe + 1);
        for (std::size_t i = 0; i < normalized.ranges.size(); ++i) {
            auto const& range = normalized.ranges[i];
            ASSERT_LE(range.start, range.end);
            if (i > 0) {
                // Strictly more than end + 1 means touching ranges must have been merged: 1-3 and
                // 4-5 have to come out as 1-5. The sum is done in 64 bits because an end of
                // UINT32_MAX would wrap to 0 in 32.
                ASSERT_GT(range.start, normalized.ranges[i - 1].end + std::uint64_t{1}) << "ranges stay apart";
            }
            for (auto c = range.start; c <= std::min(range.end, universe); ++c)
                covered[c] = true;
        }
        ASSERT_EQ(covered, member);
        // Slot 300 shows only that the universe was passed, so the exact top value is checked
        // separately.
        ASSERT_EQ(!normalized.ranges.empty() && normalized.ranges.back().end == UINT32_MAX, reaches_top);
        for (std::uint32_t c = 0; c < 128; ++c)
            ASSERT_EQ(((normalized.ascii[c / 64] >> (c % 64)) & 1) != 0, member[c]) << c;
    }
}

// Unrolled repeats multiply; the compiler stops at the program cap before
// it has spent much memory or time. Measured in a child of its own.
TEST(Compiler, RepeatsPastTheProgramCapFailAtOnce)
{
    // The first pattern would unroll to at least 2 * 10000 * 10000 instructions, and the {2} nest
    // doubles at each of its 3000 levels. The last one has no large count: the k-th group from the
    // inside clears 2k registers per pass, which over 1000 levels adds up to 1001000 instructions,
    // just over the cap.
    std::pair<std::string, char const*> const patterns[] = {
        {"((?:ab){10000}){10000}", ""},
        {"(?:(?:a|b){100000}){100000}", ""},
        {"(?:(?:a?b?){50000}){50000}", "u"},
        {"(?:(?:[ab]c?){1000,}){1000}", "i"},
        {"(?:(?:(?:(?:a?){99999})?){99999})?", ""},
        {repeated("(", 3000) + "a" + repeated("){2}", 3000), ""},
        {repeated("(", 1000) + "a" + repeated(")*", 1000), ""},
    };
    for (auto const& [pattern, flags] : patterns) {
        // Parsed before the fork, so the child's time limit covers compiling alone.
        auto const pattern_tree = parsed(pattern, flags);
        auto const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // If compiling takes more than 20 seconds, SIGALRM kills the child; WIFEXITED is then
            // false and the parent reports a failure instead of waiting on.
            alarm(20);
            // The exit status carries the result back. _exit skips exit handlers and doesn't flush
            // output buffers inherited from the parent, which would print their contents twice.
            _exit(compile_outcome(pattern_tree) == "pattern is too large" ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        // wait4 returns the resource usage of this one child, so an earlier pattern can't raise
        // the figure for a later one.
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pattern.substr(0, 30) << " status " << status;
        // Linux gives ru_maxrss in KiB, which makes the limit 256 MiB.
        EXPECT_LT(usage.ru_maxrss, 256 * 1024) << pattern.substr(0, 30) << ": peak RSS in KiB";
    }
    // A program of exactly the cap is fine: 3 + 99999 * 10 + 7 instructions.
    auto const at_cap = compiler::compile(parsed("(?:abcdefghij){99999}abcdefg", ""));
    ASSERT_TRUE(std::holds_alternative<Program>(at_cap));
    EXPECT_EQ(std::get<Program>(at_cap).instructions.size(), compiler::max_program_size);
    // One more character makes 1000001 instructions, so the cap itself is allowed and the next
    // size up is not.
    EXPECT_EQ(compile_outcome(parsed("(?:abcdefghij){99999}abcdefgh", "")), "pattern is too large");
}

// Trees that the main thread parsed, compiled on a thread whose small stack
// runs out far sooner: each either compiles or fails cleanly, and the deep
// ones fail.
TEST(Compiler, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    using regex_test::nested;
    std::vector<parser::ParsedPattern> trees;
    // Each depth adds four trees, in the order alternation, lookbehind, class difference and
    // nested class. The index checks at the end rely on this grouping and on the depths ascending.
    for (std::size_t depth : {10, 100, 2000}) {
        trees.push_back(parsed(nested("(?:a|", "b", ")", depth), ""));
        trees.push_back(parsed(nested("(?<=", "a", ")", depth), ""));
        trees.push_back(parsed(nested("[a--[", "b", "]]", depth), "v"));
        trees.push_back(parsed(nested("[a[", "b", "]]", depth), "v"));
    }
    std::vector<std::string> outcomes;
    // The thread only collects texts; the expectations run afterwards, outside the small stack.
    regex_test::run_on_small_stack([&] {
        for (auto const& tree : trees)
            outcomes.push_back(compile_outcome(tree));
    });
    // Must hold before the loop, where size() - 4 would wrap if fewer than four outcomes had
    // arrived.
    ASSERT_EQ(outcomes.size(), trees.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Outcomes 0 to 3 are depth 10 and must compile; 8 to 11 are depth 2000 and must fail.
        // Depth 100, at 4 to 7, may go either way, because the stack used per level depends on the
        // build.
        if (i < 4)
            EXPECT_EQ(outcomes[i], "compiled") << i;
        else if (i >= outcomes.size() - 4)
            EXPECT_EQ(outcomes[i], "pattern is nested too deeply") << i;
        else
            EXPECT_TRUE(outcomes[i] == "compiled" || outcomes[i] == "pattern is nested too deeply") << i;
    }
}
