/*
 * Cross-checks which patterns the parser accepts against node's RegExp over a generated corpus,
 * under no flag, u and v. Node answers for the whole corpus first; the loop then skips what the
 * installed node can't judge and compares the rest, answer by answer.
 */
#include <Tests/VavIvizu/NodeAcceptance.h>
#include <VavIvizu/parser/parser.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Whether a pattern parses depends only on its dialect.
constexpr std::string_view dialect_flag_sets[] = {"", "u", "v"};

bool accepts(std::string_view pattern, std::string_view flags)
{
    auto const parsed_flags = regex::parser::parse_flags(flags);
    // std::get would throw on refused flags, so this is for valid flag sets such as those above.
    return std::holds_alternative<regex::parser::ParsedPattern>(regex::parser::parse_utf8(pattern, std::get<regex::Flags>(parsed_flags)));
}

}

TEST(ParserAgainstNode, AcceptsExactlyWhatRegExpAccepts)
{
    SKIP_WITHOUT_NODE();
    auto const corpus = regex_test::generate_pattern_corpus(20000);
    auto const node = regex_test::node_acceptance(corpus, dialect_flag_sets);
    ASSERT_EQ(node.answers.size(), corpus.size());
    bool const node_knows_modifiers = node.knows_modifiers;
    bool const node_knows_repeated_names = node.knows_repeated_names;

    std::size_t compared = 0, accepted = 0, skipped_flags = 0, skipped_modifiers = 0, skipped_names = 0, mismatches = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        auto const& generated = corpus[i];
        auto const& answer = node.answers[i];
        ASSERT_EQ(answer.size(), std::size(dialect_flag_sets));
        for (std::size_t f = 0; f < answer.size(); ++f) {
            // A dash means node doesn't know the flag, so there is no verdict to compare.
            if (answer[f] == '-') {
                ++skipped_flags;
                continue;
            }
            // A node without modifier groups refuses them as a syntax error, which would look like
            // a mismatch.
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
            // The increment runs only on a disagreement; past 20, failures are no longer printed,
            // but the count goes on for the check below.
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
