#include <Tests/VavIvizu/NodeAcceptance.h>
#include <Tests/VavIvizu/ProgramCheck.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/parser.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Every pattern node accepts compiles to a sound program under every flag
// set of the corpus (the flags decide case rules, loop matchers and class
// forms). Where this node does not know the flags, what parses must compile.
TEST(CompilerAgainstNode, CompilesEveryPatternRegExpAccepts)
{
    SKIP_WITHOUT_NODE();
    auto const corpus = regex_test::generate_pattern_corpus(20000);
    auto const node = regex_test::node_acceptance(corpus, regex_test::corpus_flag_sets);
    ASSERT_EQ(node.answers.size(), corpus.size());

    std::size_t compiled = 0, failures = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        auto const& answer = node.answers[i];
        ASSERT_EQ(answer.size(), std::size(regex_test::corpus_flag_sets));
        for (std::size_t f = 0; f < answer.size(); ++f) {
            if (answer[f] == '0')
                continue;
            auto const flags = std::get<regex::Flags>(regex::parser::parse_flags(regex_test::corpus_flag_sets[f]));
            auto const parsed = regex::parser::parse_utf8(corpus[i].pattern, flags);
            // Parsing is compared with node on its own; what node lacks
            // (modifier groups, repeated names) is skipped there and here.
            if (!std::holds_alternative<regex::parser::ParsedPattern>(parsed))
                continue;
            auto const program = regex::compiler::compile(std::get<regex::parser::ParsedPattern>(parsed));
            std::string fault;
            if (auto const* error = std::get_if<regex::parser::ParseError>(&program))
                fault = std::string(error->message());
            else
                fault = regex_test::program_fault(std::get<regex::bytecode::Program>(program));
            ++compiled;
            if (!fault.empty() && ++failures <= 20)
                ADD_FAILURE() << "/" << corpus[i].pattern << "/" << regex_test::corpus_flag_sets[f] << ": " << fault;
        }
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(compiled, corpus.size());
    std::printf("compiled %zu pattern and flag pairs\n", compiled);
}
