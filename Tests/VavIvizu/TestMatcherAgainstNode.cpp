/*
 * Checks the matcher against node on generated patterns and subjects. One pass compiles every
 * usable pattern and flag set, and for each query adds a line of JSON to the input and an entry to
 * a list. Node then answers all lines in one process, and a second pass runs our attempts and
 * compares them by position in the list. Queries without a verdict on either side are counted and
 * left out, and the same pass also compares the general loop and the 8-bit machine with the plain
 * 16-bit run.
 */
#include <Tests/LibUnicode/NodeProcess.h>
#include <Tests/VavIvizu/MatchAttempt.h>
#include <Tests/VavIvizu/NodeSubjects.h>
#include <Tests/VavIvizu/PatternCorpus.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/parser.h>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using regex_test::alphabet_of;
using regex_test::hex;
using regex_test::splits_a_pair;
using regex_test::subject_from;

// Each query line: the pattern (hex-encoded UTF-8), the flags, the subject's
// UTF-16 units and the index, as JSON. Answers: x when the pattern is
// refused, n for no match, else each group's indices ("[s,e]" or "-").
constexpr char const* node_script = R"(
Error.stackTraceLimit = 0;
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(line => line.length > 0);
const cache = new Map();
const out = [];
for (const line of lines) {
    const [hex, flags, units, index] = JSON.parse(line);
    const key = hex + '/' + flags;
    let re = cache.get(key);
    if (re === undefined) {
        try { re = new RegExp(Buffer.from(hex, 'hex').toString('utf8'), flags + 'dy'); } catch { re = null; }
        cache.set(key, re);
    }
    if (re === null) { out.push('x'); continue; }
    re.lastIndex = index;
    const match = re.exec(String.fromCharCode(...units));
    out.push(match === null ? 'n' : match.indices.map(pair => pair === undefined ? '-' : '[' + pair[0] + ',' + pair[1] + ']').join(' '));
}
process.stdout.write(out.join('\n') + '\n');
)";

// Keeps what the second pass needs to repeat an attempt and describe it. The pattern is an index
// into the corpus, and the program is shared by the queries of one pattern and flag set. The flags
// are those of the corpus, which may still hold the y and d that node's line leaves out.
struct Query {
    std::size_t pattern;
    std::string_view flags;
    std::shared_ptr<regex::bytecode::Program> program;
    std::vector<std::uint16_t> subject;
    std::uint64_t index;
};

}

// Our attempt at index k equals node's sticky exec from lastIndex k, with
// indices, group by group, over the generated corpus under every flag set
// and generated subjects.
TEST(MatcherAgainstNode, AttemptsAgreeWithStickyExec)
{
    SKIP_WITHOUT_NODE();
    auto const corpus = regex_test::generate_pattern_corpus(10000, 0x3412);
    // Both seeds are fixed, so a failing query turns up again on the next run of the same build.
    std::mt19937 random(34);
    std::vector<Query> queries;
    std::string input;
    std::size_t skipped_for_node = 0;
    for (std::size_t p = 0; p < corpus.size(); ++p) {
        auto const& pattern = corpus[p].pattern;
        // Node has no step budget: a huge minimum over an empty match would
        // not end there.
        if (pattern.find("99999999999") != std::string::npos)
            continue;
        auto const alphabet = alphabet_of(pattern);
        for (auto const flag_text : regex_test::corpus_flag_sets) {
            std::string flags;
            for (char flag : flag_text) {
                // The script adds "dy" to every flag string itself, and a flag given twice would
                // make the RegExp constructor throw, which would read as a refusal.
                if (flag != 'y' && flag != 'd')
                    flags += flag;
            }
            // Node 20 repeats a v-mode [^] at most once (/[^]*/v matches
            // nothing, /[^]+/v one character).
            if (flags.find('v') != std::string::npos && pattern.find("[^]") != std::string::npos) {
                ++skipped_for_node;
                continue;
            }
            // Patterns that our parser or compiler refuses are passed over in silence. Whether
            // both sides accept the same patterns is not compared here.
            auto const parsed = regex::parser::parse_utf8(pattern, std::get<regex::Flags>(regex::parser::parse_flags(flags)));
            if (!std::holds_alternative<regex::parser::ParsedPattern>(parsed))
                continue;
            auto compiled = regex::compiler::compile(std::get<regex::parser::ParsedPattern>(parsed));
            if (!std::holds_alternative<regex::bytecode::Program>(compiled))
                continue;
            auto const program = std::make_shared<regex::bytecode::Program>(std::get<regex::bytecode::Program>(std::move(compiled)));
            for (int s = 0; s < 3; ++s) {
                auto subject = subject_from(alphabet, random);
                // Index 0 and one random index up to and including the end of the subject. The set
                // merges them when the random one is 0, so a subject gives one or two queries and
                // a program at most six.
                std::set<std::uint64_t> indices = {0};
                indices.insert(random() % (subject.size() + 1));
                for (auto const index : indices) {
                    if (splits_a_pair(subject, index))
                        continue;
                    // Hex spares the pattern any JSON escaping and keeps a query on one line even
                    // if the pattern holds a newline. Pattern "a" with flag i on "ab" at 0 becomes
                    // ["61","i",[97,98],0].
                    input += "[\"" + hex(pattern) + "\",\"" + flags + "\",[";
                    for (std::size_t u = 0; u < subject.size(); ++u)
                        input += (u ? "," : "") + std::to_string(subject[u]);
                    input += "]," + std::to_string(index) + "]\n";
                    // Must stay paired with the line added above: answer i is read as the answer
                    // to query i.
                    queries.push_back({p, flag_text, program, subject, index});
                }
            }
        }
    }
    auto const answers = run_node(node_script, input);
    // With one answer too few or too many the pairing by position would mean nothing, so the test
    // stops here.
    ASSERT_EQ(answers.size(), queries.size());

    std::size_t compared = 0, matched = 0, step_limited = 0, refused_by_node = 0, mismatches = 0, loop_mismatches = 0, width_mismatches = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        auto const& query = queries[i];
        if (answers[i] == "x") {
            ++refused_by_node;
            continue;
        }
        auto const ours = regex_test::attempt<std::uint16_t>(*query.program, query.subject, query.index);
        // Running out of steps says neither match nor no match, so there is nothing to hold
        // against node's answer.
        if (ours.status == regex::vm::VmStatus::StepLimit) {
            ++step_limited;
            continue;
        }
        ++compared;
        // The general loop and, on Latin-1 subjects, the 8-bit machine agree.
        if (regex_test::attempt<std::uint16_t>(*query.program, query.subject, query.index, true) != ours)
            ++loop_mismatches;
        if (std::all_of(query.subject.begin(), query.subject.end(), [](std::uint16_t unit) { return unit <= 0xFF; })) {
            std::vector<std::uint8_t> const latin1(query.subject.begin(), query.subject.end());
            if (regex_test::attempt<std::uint8_t>(*query.program, latin1, query.index) != ours)
                ++width_mismatches;
        }
        // The script writes "n" where describe has a longer wording, so a failed attempt is put in
        // node's terms first.
        auto const text = ours.status == regex::vm::VmStatus::Matched ? regex_test::describe(ours) : std::string("n");
        matched += text != "n";
        // Every mismatch is counted, because the increment is part of the condition, but only the
        // first 20 are printed.
        if (text != answers[i] && ++mismatches <= 20) {
            std::string subject;
            for (auto unit : query.subject)
                subject += (subject.empty() ? "" : " ") + std::to_string(unit);
            ADD_FAILURE() << "/" << corpus[query.pattern].pattern << "/" << query.flags << " on [" << subject << "] at " << query.index << ": ours "
                          << text << ", node " << answers[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(loop_mismatches, 0u);
    EXPECT_EQ(width_mismatches, 0u);
    // Guards against a comparison that proves little: more than a tenth of the attempts must
    // match. It also fails when nothing was compared, since 0 is not greater than 0.
    EXPECT_GT(matched, compared / 10);
    std::printf("compared %zu attempts (%zu matched); skipped: %zu step-limited, %zu refused by node, %zu patterns node repeats wrongly\n",
        compared, matched, step_limited, refused_by_node, skipped_for_node);
}
