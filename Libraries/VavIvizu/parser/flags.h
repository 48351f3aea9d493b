#pragma once

// The flags of a regular expression. The field order is also the order of
// the flag bytes at the flat entry points.

namespace regex {

struct Flags {
    bool global{false};       // g: carried along, the matcher does not read it
    bool ignore_case{false};  // i
    bool multiline{false};    // m
    bool dot_all{false};      // s
    bool unicode{false};      // u
    bool unicode_sets{false}; // v: unicode mode with set-expression classes
    bool sticky{false};       // y
    bool has_indices{false};  // d: carried along

    // The strict dialect: escapes, braces and classes follow the unicode
    // grammar.
    bool unicode_mode() const { return unicode || unicode_sets; }

    bool operator==(Flags const&) const = default;
};

}
