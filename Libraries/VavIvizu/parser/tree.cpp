/*
 * Gives the recursive nodes of the syntax tree equality by value: comparing two nodes compares
 * their members in order and descends into both subtrees, until a difference is found.
 */
#include <VavIvizu/parser/tree.h>

namespace regex::parser {

// Defined where every node type is complete: the comparisons recurse through
// the whole tree.
bool SetExpression::operator==(SetExpression const&) const = default;
bool CharacterClass::operator==(CharacterClass const&) const = default;
bool ClassSetOperand::operator==(ClassSetOperand const&) const = default;
bool Disjunction::operator==(Disjunction const&) const = default;
// The name and index count too, so (a) and (?<n>a) are unequal.
bool Group::operator==(Group const&) const = default;
bool NonCapturingGroup::operator==(NonCapturingGroup const&) const = default;
bool Lookaround::operator==(Lookaround const&) const = default;
bool ModifierGroup::operator==(ModifierGroup const&) const = default;
// Atoms holding different variant alternatives are unequal without their contents being compared.
bool Atom::operator==(Atom const&) const = default;
bool Term::operator==(Term const&) const = default;
bool Alternative::operator==(Alternative const&) const = default;

}
