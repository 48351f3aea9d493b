#include <Tests/LibUnicode/NodeProcess.h>
#include <Tests/VavIvizu/PatternCorpus.h>
#include <VavIvizu/parser/parser.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Answers, for each pattern (hex-encoded UTF-8 after a "p", so that the empty
// pattern has a line of its own) and each flag set, 1 when
// `new RegExp` accepts it, 0 when it throws, - when this node does not know
// the flags. The first line tells whether it knows modifier groups and names
// defined in two alternatives.
constexpr char const* node_script = R"(
Error.stackTraceLimit = 0;
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(line => line.length > 0);
const flagSets = JSON.parse(lines.shift());
const accepts = (pattern, flags) => { try { new RegExp(pattern, flags); return true; } catch { return false; } };
console.log((accepts('(?i:a)', '') ? '1' : '0') + (accepts('(?<a>x)|(?<a>y)', '') ? '1' : '0'));
const known = flagSets.map(flags => accepts('', flags));
for (const hex of lines) {
    const pattern = Buffer.from(hex.slice(1), 'hex').toString('utf8');
    console.log(flagSets.map((flags, i) => known[i] ? (accepts(pattern, flags) ? '1' : '0') : '-').join(''));
}
)";

std::string hex(std::string_view text)
{
    std::string encoded;
    char digits[3];
    for (unsigned char byte : text) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        encoded += digits;
    }
    return encoded;
}

// Whether a pattern parses depends only on its dialect.
constexpr std::string_view dialect_flag_sets[] = {"", "u", "v"};

bool accepts(std::string_view pattern, std::string_view flags)
{
    auto const parsed_flags = regex::parser::parse_flags(flags);
    return std::holds_alternative<regex::parser::ParsedPattern>(regex::parser::parse_utf8(pattern, std::get<regex::Flags>(parsed_flags)));
}

}

TEST(ParserAgainstNode, AcceptsExactlyWhatRegExpAccepts)
{
    SKIP_WITHOUT_NODE();
    auto const corpus = regex_test::generate_pattern_corpus(20000);
    std::string input = "[";
    for (auto const flags : dialect_flag_sets)
        input += std::string(input.size() > 1 ? "," : "") + "\"" + std::string(flags) + "\"";
    input += "]\n";
    for (auto const& generated : corpus)
        input += "p" + hex(generated.pattern) + "\n";

    auto const answers = run_node(node_script, input);
    ASSERT_EQ(answers.size(), corpus.size() + 1);
    bool const node_knows_modifiers = answers[0][0] == '1';
    bool const node_knows_repeated_names = answers[0][1] == '1';

    std::size_t compared = 0, accepted = 0, skipped_flags = 0, skipped_modifiers = 0, skipped_names = 0, mismatches = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        auto const& generated = corpus[i];
        auto const& answer = answers[i + 1];
        ASSERT_EQ(answer.size(), std::size(dialect_flag_sets));
        for (std::size_t f = 0; f < answer.size(); ++f) {
            if (answer[f] == '-') {
                ++skipped_flags;
                continue;
            }
            if (generated.uses_modifiers && !node_knows_modifiers) {
                ++skipped_modifiers;
                continue;
            }
            if (generated.defines_a_name_twice && !node_knows_repeated_names) {
                ++skipped_names;
                continue;
            }
            auto const flags = dialect_flag_sets[f];
            bool const ours = accepts(generated.pattern, flags);
            ++compared;
            accepted += ours;
            if (ours != (answer[f] == '1') && ++mismatches <= 20)
                ADD_FAILURE() << "/" << generated.pattern << "/" << flags << ": node " << (ours ? "refuses" : "accepts");
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The corpus must exercise both outcomes to mean anything.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, compared);
    std::printf("compared %zu (%zu accepted); skipped for node's lack of: flags %zu, modifier groups %zu, repeated names %zu\n", compared,
        accepted, skipped_flags, skipped_modifiers, skipped_names);
}
