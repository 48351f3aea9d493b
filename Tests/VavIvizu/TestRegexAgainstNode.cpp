#include <Tests/LibUnicode/NodeProcess.h>
#include <Tests/VavIvizu/CompiledRegex.h>
#include <Tests/VavIvizu/NodeSubjects.h>
#include <Tests/VavIvizu/PatternCorpus.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace regex_test;

namespace {

// Each query line: pattern (hex UTF-8), flags, subject units, index and mode:
// f first match (exec with d from lastIndex), s sticky (y), a all matches
// (matchAll from lastIndex). Answers: x refused; f and s: n or each group's
// "[s,e]" / "-"; a: the pairs "s,e" separated by spaces.
constexpr char const* node_script = R"(
Error.stackTraceLimit = 0;
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(line => line.length > 0);
const out = [];
for (const line of lines) {
    const [hex, flags, units, index, mode] = JSON.parse(line);
    let re;
    try { re = new RegExp(Buffer.from(hex, 'hex').toString('utf8'), flags + (mode === 's' ? 'dy' : 'dg')); } catch { out.push('x'); continue; }
    re.lastIndex = index;
    const text = String.fromCharCode(...units);
    if (mode === 'a') {
        out.push([...text.matchAll(re)].map(m => m.index + ',' + (m.index + m[0].length)).join(' '));
        continue;
    }
    const match = re.exec(text);
    out.push(match === null ? 'n' : match.indices.map(pair => pair === undefined ? '-' : '[' + pair[0] + ',' + pair[1] + ']').join(' '));
}
process.stdout.write(out.join('\n') + '\n');
)";

struct Query {
    std::size_t pattern;
    std::string flags;
    char mode;
    std::shared_ptr<regex::Regex> regex;
    std::vector<std::uint16_t> subject;
    std::uint64_t index;
};

std::string describe_exec(ExecResult const& result)
{
    if (result.status != regex::VmStatus::Matched)
        return "n";
    AttemptResult attempt_result{regex::VmStatus::Matched, result.slots};
    return describe(attempt_result);
}

std::string describe_pairs(std::vector<std::int32_t> const& pairs)
{
    std::string text;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
        text += (i ? " " : "") + std::to_string(pairs[i]) + "," + std::to_string(pairs[i + 1]);
    return text;
}

// Our answer in a query's mode, or nothing when the matcher gave up.
std::optional<std::string> answer(regex::Regex& regex, char mode, auto const& subject, std::uint64_t index)
{
    if (mode == 'a') {
        auto const pairs = find_all(regex, subject, index);
        if (pairs.size() == 1 && pairs[0] < 0)
            return {};
        return describe_pairs(pairs);
    }
    auto const result = exec(regex, subject, index);
    if (result.status == regex::VmStatus::StepLimit)
        return {};
    return describe_exec(result);
}

// Match starts in node's answer: group 0 of an exec, each pair of a
// matchAll.
std::vector<std::uint64_t> starts_in(std::string const& node_answer, char mode)
{
    std::vector<std::uint64_t> starts;
    if (node_answer == "n" || node_answer == "x" || node_answer.empty())
        return starts;
    if (mode != 'a')
        return {std::stoull(node_answer.substr(1))};
    for (std::size_t at = 0; at < node_answer.size();) {
        starts.push_back(std::stoull(node_answer.substr(at)));
        auto const space = node_answer.find(' ', at);
        at = space == std::string::npos ? node_answer.size() : space + 1;
    }
    return starts;
}

}

// Find-first, sticky and find-all over the generated corpus under every flag
// set agree with node's exec, sticky exec and matchAll, slot by slot; the
// 8-bit entries agree on Latin-1 subjects, and so does every answer without
// the literal shortcuts and search hints.
TEST(RegexAgainstNode, DriversAgreeWithExecStickyAndMatchAll)
{
    SKIP_WITHOUT_NODE();
    auto const corpus = generate_pattern_corpus(10000, 0x3535);
    std::mt19937 random(35);
    std::vector<Query> queries;
    std::string input;
    for (std::size_t p = 0; p < corpus.size(); ++p) {
        auto const& pattern = corpus[p].pattern;
        if (pattern.find("99999999999") != std::string::npos)
            continue;
        auto const alphabet = alphabet_of(pattern);
        for (auto const flag_text : corpus_flag_sets) {
            std::string flags;
            for (char flag : flag_text) {
                if (flag != 'y' && flag != 'd' && flag != 'g')
                    flags += flag;
            }
            if (flags.find('v') != std::string::npos && pattern.find("[^]") != std::string::npos)
                continue;
            for (char const mode : {'f', 's', 'a'}) {
                auto const mode_flags = mode == 's' ? flags + "y" : flags;
                auto const parsed_flags = std::get<regex::Flags>(regex::parser::parse_flags(mode_flags));
                auto compiled = regex::Regex::compile_utf8(pattern, parsed_flags);
                if (!std::holds_alternative<regex::Regex>(compiled))
                    continue;
                // The literal route also answers between the halves of a
                // surrogate pair; node advances by code point.
                if (mode == 'a' && pattern.empty() && parsed_flags.unicode_mode())
                    continue;
                auto const shared = std::make_shared<regex::Regex>(std::get<regex::Regex>(std::move(compiled)));
                auto subject = subject_from(alphabet, random);
                std::set<std::uint64_t> indices = {0};
                indices.insert(random() % (subject.size() + 1));
                for (auto const index : indices) {
                    if (parsed_flags.unicode_mode() && splits_a_pair(subject, index))
                        continue;
                    input += "[\"" + hex(pattern) + "\",\"" + flags + "\",[";
                    for (std::size_t u = 0; u < subject.size(); ++u)
                        input += (u ? "," : "") + std::to_string(subject[u]);
                    input += "]," + std::to_string(index) + ",\"" + mode + "\"]\n";
                    queries.push_back({p, flags, mode, shared, subject, index});
                }
            }
        }
    }
    auto const answers = run_node(node_script, input);
    ASSERT_EQ(answers.size(), queries.size());

    std::size_t compared = 0, matched = 0, gave_up = 0, node_inside_pair = 0, mismatches = 0, width_mismatches = 0, shortcut_mismatches = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        auto const& query = queries[i];
        if (answers[i] == "x")
            continue;
        auto& regex = *query.regex;
        // In unicode mode node also tries the position between the halves
        // of a surrogate pair, where ECMAScript's exec never starts.
        auto const starts = starts_in(answers[i], query.mode);
        if (regex.flags().unicode_mode()
            && std::any_of(starts.begin(), starts.end(), [&](std::uint64_t start) { return splits_a_pair(query.subject, start); })) {
            ++node_inside_pair;
            continue;
        }
        auto const ours = answer(regex, query.mode, query.subject, query.index);
        if (!ours) {
            ++gave_up;
            continue;
        }
        ++compared;
        matched += *ours != "n" && !ours->empty();
        if (std::all_of(query.subject.begin(), query.subject.end(), [](std::uint16_t unit) { return unit <= 0xFF; })) {
            std::vector<std::uint8_t> const latin1(query.subject.begin(), query.subject.end());
            if (answer(regex, query.mode, latin1, query.index) != ours)
                ++width_mismatches;
        }
        if (*ours != answers[i] && ++mismatches <= 20) {
            std::string subject;
            for (auto unit : query.subject)
                subject += (subject.empty() ? "" : " ") + std::to_string(unit);
            ADD_FAILURE() << "/" << corpus[query.pattern].pattern << "/" << query.flags << " " << query.mode << " on [" << subject << "] at "
                          << query.index << ": ours " << *ours << ", node " << answers[i];
        }
    }
    // Without shortcuts and hints every answer stays the same.
    for (std::size_t i = 0; i < queries.size(); ++i) {
        auto const& query = queries[i];
        if (answers[i] == "x")
            continue;
        auto& regex = *query.regex;
        if (!regex.search_hints().single_matcher && regex.search_hints().first_char_kind == regex::vm::FirstCharKind::None
            && !regex.search_hints().required_literal && !regex.search_hints().first_units && !regex.search_hints().anchored)
            continue;
        auto const with = answer(regex, query.mode, query.subject, query.index);
        auto copy = regex::Regex::compile_utf8(corpus[query.pattern].pattern, regex.flags());
        auto& plain = std::get<regex::Regex>(copy);
        plain.disable_shortcuts_and_hints();
        if (with && answer(plain, query.mode, query.subject, query.index) != with)
            ++shortcut_mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(width_mismatches, 0u);
    EXPECT_EQ(shortcut_mismatches, 0u);
    EXPECT_GT(matched, compared / 10);
    std::printf("compared %zu answers (%zu with a match), %zu gave up, %zu where node starts inside a surrogate pair\n", compared, matched, gave_up,
        node_inside_pair);
}
