#pragma once

// Asks node's `new RegExp` which patterns of a corpus it accepts under each
// of a list of flag sets.

#include <Tests/LibUnicode/NodeProcess.h>
#include <Tests/VavIvizu/PatternCorpus.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace regex_test {

struct NodeAcceptance {
    // Whether this node knows modifier groups and names defined in two
    // alternatives.
    bool knows_modifiers{false};
    bool knows_repeated_names{false};
    // One line per pattern, one character per flag set: 1 accepted, 0
    // refused, - flags this node does not know.
    std::vector<std::string> answers;
};

inline NodeAcceptance node_acceptance(std::vector<GeneratedPattern> const& corpus, std::span<std::string_view const> flag_sets)
{
    // Patterns travel hex-encoded after a "p", so that the empty pattern has
    // a line of its own.
    constexpr char const* script = R"(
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
    std::string input = "[";
    for (auto const flags : flag_sets)
        input += std::string(input.size() > 1 ? "," : "") + "\"" + std::string(flags) + "\"";
    input += "]\n";
    for (auto const& generated : corpus)
        input += "p" + hex(generated.pattern) + "\n";
    auto lines = run_node(script, input);
    NodeAcceptance result;
    if (lines.size() != corpus.size() + 1) {
        ADD_FAILURE() << "node answered " << lines.size() << " lines for " << corpus.size() << " patterns";
        return result;
    }
    result.knows_modifiers = lines[0][0] == '1';
    result.knows_repeated_names = lines[0][1] == '1';
    result.answers.assign(std::make_move_iterator(lines.begin() + 1), std::make_move_iterator(lines.end()));
    return result;
}

}
