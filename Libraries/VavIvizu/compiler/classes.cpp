/*
 * Turns parsed character classes, and single-character atoms, into matching code in two ways.
 * compile_class emits instructions and has a fallback for classes that ranges cannot express,
 * whereas char_matcher returns a CharMatcher value and answers nullopt when it finds no such form.
 * For a set expression without a range form, lengths() first gathers the possible string lengths
 * bottom-up and caches them in m_lengths, then compile_members walks the same tree once per
 * length. The mode flags help decide which form is possible, and m_backward tells the look-back
 * checks which way the surrounding code reads.
 */
#include <LibUnicode/SecondHalf/unicode.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/compiler/emit_alternatives.h>
#include <VavIvizu/compiler/property_strings.h>
#include <VavIvizu/parser/code_points.h>
#include <algorithm>
#include <span>

// A class compiles to one CharClass whenever its members reduce to code
// point ranges, and otherwise to an alternation of its items. A
// unicode_sets class may hold strings: it is compiled by string length,
// longest first, with intersection and subtraction as look-back checks over
// the characters just matched.

namespace regex::compiler {

using namespace bytecode;

namespace {

    // Bounds are inclusive. Each Non table is the exact complement of its partner over 0 to
    // 0x10FFFF, so the two have to change together: digits 30-39 leave 0-2F and 3A-10FFFF.
    constexpr CharRange digit_ranges[] = {{0x30, 0x39}};
    constexpr CharRange non_digit_ranges[] = {{0x0, 0x2F}, {0x3A, 0x10FFFF}};
    constexpr CharRange word_ranges[] = {{0x30, 0x39}, {0x41, 0x5A}, {0x5F, 0x5F}, {0x61, 0x7A}};
    constexpr CharRange non_word_ranges[] = {{0x0, 0x2F}, {0x3A, 0x40}, {0x5B, 0x5E}, {0x60, 0x60}, {0x7B, 0x10FFFF}};
    constexpr CharRange whitespace_ranges[] = {{0x9, 0xD}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
        {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
    constexpr CharRange non_whitespace_ranges[] = {{0x0, 0x8}, {0xE, 0x1F}, {0x21, 0x9F}, {0xA1, 0x167F}, {0x1681, 0x1FFF},
        {0x200B, 0x2027}, {0x202A, 0x202E}, {0x2030, 0x205E}, {0x2060, 0x2FFF}, {0x3001, 0xFEFE}, {0xFF00, 0x10FFFF}};

    std::span<CharRange const> builtin_class_ranges(BuiltinClassKind kind)
    {
        switch (kind) {
        case BuiltinClassKind::Digit:
            return digit_ranges;
        case BuiltinClassKind::NonDigit:
            return non_digit_ranges;
        case BuiltinClassKind::Word:
            return word_ranges;
        case BuiltinClassKind::NonWord:
            return non_word_ranges;
        case BuiltinClassKind::Whitespace:
            return whitespace_ranges;
        case BuiltinClassKind::NonWhitespace:
            return non_whitespace_ranges;
        }
        return {};
    }

    using parser::high_surrogate_of;
    using parser::low_surrogate_of;

    CharClass single_range(parser::Range const& range) { return CharClass{CharRanges::normalized({{range.start, range.end}}), false}; }

    UnicodePropertyData property_data(parser::PropertyReference const& property, bool negated)
    {
        return UnicodePropertyData{.negated = negated, .name = property.name, .value = property.value};
    }

    // Keeps the list ascending and free of repeats, which contains_length relies on for its binary
    // search. Adding 2 to {1, 3} finds the position of 3 and gives {1, 2, 3}; adding 3 changes
    // nothing.
    void insert_length(ak::Vector<std::uint32_t>& lengths, std::uint32_t length)
    {
        auto const at = std::lower_bound(lengths.begin(), lengths.end(), length);
        if (at == lengths.end() || *at != length)
            lengths.insert(at, length);
    }

    bool contains_length(ak::Vector<std::uint32_t> const& lengths, std::uint32_t length) { return std::binary_search(lengths.begin(), lengths.end(), length); }

}

void Compiler::compile_class(parser::CharacterClass const& character_class)
{
    if (auto const* items = std::get_if<parser::ClassRanges>(&character_class.contents))
        compile_plain_class(*items, character_class.negated);
    else
        compile_set_class(std::get<parser::SetExpression>(character_class.contents), character_class.negated);
}

// Answers false when the item has no range form here and the class must fall
// back to alternatives.
bool Compiler::add_item_ranges(parser::ClassItem const& item, bool negated, ak::Vector<CharRange>& ranges) const
{
    if (auto const* character = std::get_if<parser::Char>(&item.value)) {
        auto const code_point = character->code_point;
        // Outside unicode mode a character above 0xFFFF counts as its two surrogates, so U+1F600
        // adds D83D and DE00 as separate ranges. A negated class then rejects either half on its
        // own.
        if (code_point > 0xFFFF && !m_unicode) {
            ranges.push_back({high_surrogate_of(code_point), high_surrogate_of(code_point)});
            ranges.push_back({low_surrogate_of(code_point), low_surrogate_of(code_point)});
        } else {
            ranges.push_back({code_point, code_point});
        }
        return true;
    }
    if (auto const* range = std::get_if<parser::Range>(&item.value)) {
        ranges.push_back({range->start, range->end});
        return true;
    }
    if (auto const* kind = std::get_if<parser::BuiltinClass>(&item.value)) {
        if (m_unicode)
            return false;
        // Case-insensitive membership of the digit and word ranges is the
        // escapes' own; the other kinds differ from their ranges under it.
        if (m_ignore_case && (negated || (*kind != BuiltinClassKind::Digit && *kind != BuiltinClassKind::Word)))
            return false;
        auto const table = builtin_class_ranges(*kind);
        ranges.insert(ranges.end(), table.begin(), table.end());
        return true;
    }
    return false;
}

// None when some item has no range form here.
std::optional<ak::Vector<CharRange>> Compiler::plain_class_ranges(parser::ClassRanges const& items, bool negated) const
{
    ak::Vector<CharRange> ranges;
    for (auto const& item : items.items) {
        if (!add_item_ranges(item, negated, ranges))
            return std::nullopt;
    }
    // An empty class returns an engaged optional with an empty list, which is different from
    // nullopt: [] becomes a CharClass without ranges, and [^] the same with negated set.
    return ranges;
}

void Compiler::compile_plain_class(parser::ClassRanges const& items, bool negated)
{
    // The ranges are stored as written and the negation travels as a flag; inverting the ranges as
    // well would undo it.
    if (auto ranges = plain_class_ranges(items, negated)) {
        emit(CharClass{CharRanges::normalized(std::move(*ranges)), negated});
        return;
    }
    if (!negated) {
        emit_class_items(items);
        return;
    }
    // A negated class with one escape needs no negating wrapper, because the escape's complement
    // is a single instruction: in unicode mode [^\D] becomes the complement of NonDigit. Two or
    // more items take the general route below, since complementing one item says nothing about the
    // others.
    if (items.items.size() == 1 && items.items[0].kind() == parser::ClassItem::Kind::BuiltinClass) {
        emit(BuiltinClass{complement(std::get<parser::BuiltinClass>(items.items[0].value))});
        return;
    }
    emit_negated([&] { emit_class_items(items); });
}

// The items as alternatives; outside unicode mode a supplementary character
// is two items, either of its surrogates alone.
void Compiler::emit_class_items(parser::ClassRanges const& items)
{
    // Splitting happens before emit_alternatives because that call needs the final count. With
    // ignore-case and without unicode mode, a class of \D and U+1F600 gives three alternatives:
    // the escape, D83D and DE00.
    ak::Vector<parser::ClassItem> expanded;
    expanded.reserve(items.items.size());
    for (auto const& item : items.items) {
        auto const* character = std::get_if<parser::Char>(&item.value);
        if (character && character->code_point > 0xFFFF && !m_unicode) {
            expanded.push_back({parser::Char{high_surrogate_of(character->code_point)}});
            expanded.push_back({parser::Char{low_surrogate_of(character->code_point)}});
        } else {
            expanded.push_back(item);
        }
    }
    emit_alternatives(expanded.size(), [&](std::size_t i) { emit_class_item(expanded[i]); });
}

// A member that tests one character: a character (with the case rule), a
// range, an escape class or a property.
template<typename T>
void Compiler::emit_single_member(T const& node)
{
    // The last branch treats every remaining type as a property reference, so class strings and
    // nested classes must be dealt with before this template is instantiated, as
    // compile_operand_members does.
    if constexpr (std::is_same_v<T, parser::Char>)
        emit_character(node.code_point);
    else if constexpr (std::is_same_v<T, parser::Range>)
        emit(single_range(node));
    else if constexpr (std::is_same_v<T, parser::BuiltinClass>)
        emit(BuiltinClass{node});
    else
        emit(UnicodeProperty{property_data(node, node.negated)});
}

void Compiler::emit_class_item(parser::ClassItem const& item)
{
    std::visit([&](auto const& node) { emit_single_member(node); }, item.value);
}

void Compiler::compile_set_class(parser::SetExpression const& expression, bool negated)
{
    // An empty class has no alternatives to emit, so it is settled first: [] can match nothing,
    // and [^] matches one character of any kind, with dot_all set so that line terminators count
    // too.
    if (expression.kind == parser::ClassSetKind::Union && expression.operands.empty()) {
        if (negated)
            emit(AnyChar{true});
        else
            emit(Fail{});
        return;
    }
    // When add_range_form answers false it may already have pushed some operands' ranges. The list
    // is therefore used on success alone, and the general form starts again from the expression.
    ak::Vector<CharRange> ranges;
    if (add_range_form(expression, ranges)) {
        emit(CharClass{CharRanges::normalized(std::move(ranges)), negated});
        return;
    }
    if (negated)
        emit_negated([&] { compile_general_form(expression); });
    else
        compile_general_form(expression);
}

// The range form exists for unions of characters, ranges and nested
// un-negated classes of the same kind. Deep nesting only denies it.
bool Compiler::add_range_form(parser::SetExpression const& expression, ak::Vector<CharRange>& ranges)
{
    if (expression.kind != parser::ClassSetKind::Union || m_stack_guard.is_nearly_exhausted())
        return false;
    // Ranges pile up in operand order, unsorted and possibly overlapping; the callers that build a
    // CharClass pass them through CharRanges::normalized. [a-c[x]] collects 61-63 and 78-78.
    // Strings, escapes and properties have no branch here and deny the range form for the whole
    // class.
    for (auto const& operand : expression.operands) {
        if (auto const* character = std::get_if<parser::Char>(&operand.value))
            ranges.push_back({character->code_point, character->code_point});
        else if (auto const* range = std::get_if<parser::Range>(&operand.value))
            ranges.push_back({range->start, range->end});
        else if (auto const* nested = std::get_if<parser::CharacterClass>(&operand.value); !nested || !add_range_form(*nested, ranges))
            return false;
    }
    return true;
}

bool Compiler::add_range_form(parser::CharacterClass const& character_class, ak::Vector<CharRange>& ranges)
{
    // The shared list is a plain union of ranges and has no place for a complement, so one negated
    // nested class denies the range form to the outer one.
    if (character_class.negated)
        return false;
    if (auto const* expression = std::get_if<parser::SetExpression>(&character_class.contents))
        return add_range_form(*expression, ranges);
    return add_plain_ranges(std::get<parser::ClassRanges>(character_class.contents), ranges);
}

bool Compiler::add_plain_ranges(parser::ClassRanges const& items, ak::Vector<CharRange>& ranges) const
{
    for (auto const& item : items.items) {
        if (auto const* character = std::get_if<parser::Char>(&item.value))
            ranges.push_back({character->code_point, character->code_point});
        else if (auto const* range = std::get_if<parser::Range>(&item.value))
            ranges.push_back({range->start, range->end});
        else
            return false;
    }
    return true;
}

void Compiler::compile_general_form(parser::SetExpression const& expression)
{
    // by_length has to be a copy: reversing the cached list itself would break the ascending order
    // that contains_length needs.
    auto by_length = lengths(expression);
    if (failed())
        return;
    if (by_length.empty()) {
        emit(Fail{});
        return;
    }
    // Longest first, so that with the strings abc and a the whole abc is tried before its prefix
    // a: {1, 3} is walked as 3, then 1.
    std::reverse(by_length.begin(), by_length.end());
    emit_alternatives(by_length.size(), [&](std::size_t i) { compile_members(expression, by_length[i]); });
}

// Ascending and without repeats; remembered per expression, since the
// member walk asks again at every level.
Compiler::Lengths const& Compiler::lengths(parser::SetExpression const& expression)
{
    // The key is the node's address, so the parsed expression must stay in place while the cached
    // lengths are in use.
    if (auto const known = m_lengths.find(&expression); known != m_lengths.end())
        return known->second;
    Lengths result;
    if (stack_allows() && !expression.operands.empty()) {
        result = operand_lengths(expression.operands[0]);
        for (std::size_t i = 1; i < expression.operands.size() && !failed(); ++i) {
            // Subtraction can remove members but never add a length, so the first operand's
            // lengths are enough. A length whose members are all subtracted may remain; the
            // look-back checks then make its alternative fail.
            if (expression.kind == parser::ClassSetKind::Subtraction)
                break;
            auto const more = operand_lengths(expression.operands[i]);
            if (expression.kind == parser::ClassSetKind::Union) {
                for (auto const length : more)
                    insert_length(result, length);
            } else {
                std::erase_if(result, [&](std::uint32_t length) { return !contains_length(more, length); });
            }
        }
    }
    return m_lengths[&expression] = std::move(result);
}

// Returns by value, so that callers hold no reference into m_lengths while nested expressions add
// entries to it.
Compiler::Lengths Compiler::operand_lengths(parser::ClassSetOperand const& operand)
{
    if (auto const* string = std::get_if<parser::ClassString>(&operand.value))
        return {static_cast<std::uint32_t>(string->code_points.size())};
    if (auto const* nested = std::get_if<parser::CharacterClass>(&operand.value)) {
        auto const* expression = std::get_if<parser::SetExpression>(&nested->contents);
        // A nested set contributes its own lengths. When it is negated, or is a plain class, it
        // matches one character, hence {1}.
        if (expression && !nested->negated)
            return lengths(*expression);
        return {1};
    }
    if (auto const* property = std::get_if<parser::PropertyReference>(&operand.value);
        property && m_unicode_sets && !property->negated && is_string_property(*property)) {
        // A string property starts from 1, because it can hold single characters beside the
        // strings; those are matched by the property instruction in compile_operand_members.
        Lengths result{1};
        auto const words = unicode::property_strings(property->name);
        for (auto const& entry : split_property_strings(words))
            insert_length(result, entry.length);
        return result;
    }
    return {1};
}

void Compiler::compile_members(parser::SetExpression const& expression, std::uint32_t length)
{
    if (!stack_allows())
        return;
    auto const& operands = expression.operands;
    if (operands.empty()) {
        emit(Fail{});
        return;
    }
    if (expression.kind == parser::ClassSetKind::Union) {
        ak::Vector<parser::ClassSetOperand const*> members;
        for (auto const& operand : operands) {
            if (contains_length(operand_lengths(operand), length))
                members.push_back(&operand);
        }
        if (failed())
            return;
        if (members.empty())
            emit(Fail{});
        else
            emit_alternatives(members.size(), [&](std::size_t i) { compile_operand_members(*members[i], length); });
        return;
    }
    compile_operand_members(operands[0], length);
    bool const positive = expression.kind == parser::ClassSetKind::Intersection;
    for (std::size_t i = 1; i < operands.size() && !failed(); ++i) {
        // An operand without this length holds none of the candidates. For an intersection that
        // rules the whole length out, hence Fail; for a subtraction there is nothing to remove:
        // taking the string ab away from a-z at length 1 needs no check.
        if (contains_length(operand_lengths(operands[i]), length)) {
            compile_look_back(operands[i], length, positive);
        } else if (positive) {
            emit(Fail{});
            return;
        }
    }
}

// Tests the characters the first operand has just consumed, reading them
// against the current direction.
void Compiler::compile_look_back(parser::ClassSetOperand const& operand, std::uint32_t length, bool positive)
{
    // LookStart's second value is the forward flag, so the check runs forward when the surrounding
    // code reads backward, and the other way round. Its end stays open until the body and LookEnd
    // are emitted, then set_look_end fills it in.
    auto const start = emit(LookStart{positive, m_backward, open_index});
    // The body must be emitted for the direction of the check. Flipping instead of assigning lets
    // a nested look-back turn around again, and the second flip gives the following code its
    // direction back.
    m_backward = !m_backward;
    compile_operand_members(operand, length);
    m_backward = !m_backward;
    emit(LookEnd{});
    set_look_end(start, here());
}

void Compiler::compile_operand_members(parser::ClassSetOperand const& operand, std::uint32_t length)
{
    std::visit(
        [&]<typename T>(T const& node) {
            if constexpr (std::is_same_v<T, parser::ClassString>) {
                if (node.code_points.size() == length)
                    emit_code_points(node.code_points.data(), length);
                else
                    emit(Fail{});
                return;
            } else if constexpr (std::is_same_v<T, parser::CharacterClass>) {
                auto const* expression = std::get_if<parser::SetExpression>(&node.contents);
                // A negated nested set falls through to the one-character case below, since it
                // matches a single character.
                if (expression && !node.negated) {
                    compile_members(*expression, length);
                    return;
                }
            } else if constexpr (std::is_same_v<T, parser::PropertyReference>) {
                // Length 1 is left to the property instruction; other lengths are spelled out from
                // the property's strings.
                if (length != 1 && m_unicode_sets && !node.negated && is_string_property(node)) {
                    compile_property_strings(node, length);
                    return;
                }
            }
            if (length != 1) {
                emit(Fail{});
                return;
            }
            // The returns above do not stop the compiler from instantiating this part for T, so
            // the constexpr tests have to keep class strings and nested classes away from
            // emit_single_member.
            if constexpr (std::is_same_v<T, parser::CharacterClass>)
                compile_class(node);
            else if constexpr (!std::is_same_v<T, parser::ClassString>)
                emit_single_member(node);
        },
        operand.value);
}

void Compiler::compile_property_strings(parser::PropertyReference const& property, std::uint32_t length)
{
    // The entries hold offsets into words, not the text itself, so words has to live until the
    // alternatives are emitted.
    auto const words = unicode::property_strings(property.name);
    ak::Vector<PropertyString> matching;
    for (auto const& entry : split_property_strings(words)) {
        if (entry.length == length)
            matching.push_back(entry);
    }
    if (matching.empty()) {
        emit(Fail{});
        return;
    }
    emit_alternatives(matching.size(), [&](std::size_t i) { emit_code_points(words.data() + matching[i].offset, length); });
}

std::optional<CharMatcher> Compiler::char_matcher(parser::Atom const& atom)
{
    if (auto const* character = std::get_if<parser::Char>(&atom.value)) {
        auto const code_point = character->code_point;
        if (code_point > 0xFFFF && !m_unicode)
            return std::nullopt;
        if (m_ignore_case)
            return CharMatcher{CharNoCase{code_point, code_point}};
        return CharMatcher{Char{code_point}};
    }
    if (atom.kind() == parser::Atom::Kind::AnyChar)
        return CharMatcher{AnyChar{m_dot_all}};
    if (auto const* kind = std::get_if<parser::BuiltinClass>(&atom.value))
        return CharMatcher{BuiltinClass{*kind}};
    if (auto const* property = std::get_if<parser::PropertyReference>(&atom.value)) {
        if (m_unicode_sets && is_string_property(*property))
            return std::nullopt;
        return CharMatcher{UnicodeProperty{property_data(*property, property->negated)}};
    }
    if (auto const* character_class = std::get_if<parser::CharacterClass>(&atom.value)) {
        if (auto const* items = std::get_if<parser::ClassRanges>(&character_class->contents))
            return plain_class_matcher(*items, character_class->negated);
        return set_class_matcher(*character_class);
    }
    return std::nullopt;
}

std::optional<CharMatcher> Compiler::plain_class_matcher(parser::ClassRanges const& items, bool negated) const
{
    // This test has to come before plain_class_ranges, which would accept the character as two
    // surrogate ranges.
    bool has_supplementary_unit_pair = false;
    for (auto const& item : items.items) {
        auto const* character = std::get_if<parser::Char>(&item.value);
        if (character && character->code_point > 0xFFFF && !m_unicode)
            has_supplementary_unit_pair = true;
    }
    // A supplementary character outside unicode mode is two characters here.
    if (has_supplementary_unit_pair)
        return std::nullopt;

    if (auto ranges = plain_class_ranges(items, negated))
        return CharMatcher{CharClass{CharRanges::normalized(std::move(*ranges)), negated}};
    // A Union has no negation flag, so a negated class without a range form gets no matcher.
    if (negated)
        return std::nullopt;

    // Characters and ranges share one CharClass, while each escape and property gets a matcher of
    // its own. In unicode mode [a-z\d_] gives the Digit escape first and then a class made from
    // 61-7A and 5F.
    ak::Vector<CharMatcher> matchers;
    ak::Vector<CharRange> character_ranges;
    for (auto const& item : items.items) {
        if (auto const* kind = std::get_if<parser::BuiltinClass>(&item.value)) {
            matchers.push_back(CharMatcher{BuiltinClass{*kind}});
        } else if (auto const* property = std::get_if<parser::PropertyReference>(&item.value)) {
            if (m_unicode_sets && is_string_property(*property))
                return std::nullopt;
            matchers.push_back(CharMatcher{UnicodeProperty{property_data(*property, property->negated)}});
        } else if (auto const* character = std::get_if<parser::Char>(&item.value)) {
            character_ranges.push_back({character->code_point, character->code_point});
        } else {
            auto const& range = std::get<parser::Range>(item.value);
            character_ranges.push_back({range.start, range.end});
        }
    }
    if (!character_ranges.empty())
        matchers.push_back(CharMatcher{CharClass{CharRanges::normalized(std::move(character_ranges)), false}});
    return union_of(std::move(matchers));
}

std::optional<CharMatcher> Compiler::set_class_matcher(parser::CharacterClass const& character_class)
{
    auto const& expression = std::get<parser::SetExpression>(character_class.contents);
    ak::Vector<CharRange> ranges;
    if (add_range_form(expression, ranges))
        return CharMatcher{CharClass{CharRanges::normalized(std::move(ranges)), character_class.negated}};
    if (character_class.negated)
        return std::nullopt;
    return union_matcher(expression);
}

std::optional<CharMatcher> Compiler::union_matcher(parser::SetExpression const& expression)
{
    // An intersection or subtraction needs look-back checks, which a matcher cannot carry. In a
    // union, one operand without a matcher denies it for all.
    if (expression.kind != parser::ClassSetKind::Union || m_stack_guard.is_nearly_exhausted())
        return std::nullopt;
    ak::Vector<CharMatcher> matchers;
    for (auto const& operand : expression.operands) {
        auto matcher = operand_matcher(operand);
        if (!matcher)
            return std::nullopt;
        matchers.push_back(std::move(*matcher));
    }
    return union_of(std::move(matchers));
}

std::optional<CharMatcher> Compiler::operand_matcher(parser::ClassSetOperand const& operand)
{
    if (m_stack_guard.is_nearly_exhausted())
        return std::nullopt;
    if (auto const* character = std::get_if<parser::Char>(&operand.value))
        return CharMatcher{Char{character->code_point}};
    if (auto const* range = std::get_if<parser::Range>(&operand.value))
        return CharMatcher{single_range(*range)};
    if (auto const* kind = std::get_if<parser::BuiltinClass>(&operand.value))
        return CharMatcher{BuiltinClass{*kind}};
    if (auto const* property = std::get_if<parser::PropertyReference>(&operand.value)) {
        if (is_string_property(*property))
            return std::nullopt;
        return CharMatcher{UnicodeProperty{property_data(*property, property->negated)}};
    }
    auto const* nested = std::get_if<parser::CharacterClass>(&operand.value);
    if (!nested)
        return std::nullopt;
    if (auto const* items = std::get_if<parser::ClassRanges>(&nested->contents)) {
        ak::Vector<CharRange> ranges;
        if (!add_plain_ranges(*items, ranges))
            return std::nullopt;
        return CharMatcher{CharClass{CharRanges::normalized(std::move(ranges)), nested->negated}};
    }
    auto const& expression = std::get<parser::SetExpression>(nested->contents);
    if (!nested->negated)
        return union_matcher(expression);
    // [^x] inside a union: the one operand's test, inverted.
    if (expression.kind != parser::ClassSetKind::Union || expression.operands.size() != 1)
        return std::nullopt;
    // The inversion works on the finished result. For [^a-c] the inner matcher is a CharClass with
    // 61-63 and its flag becomes true; for [^[^a-c]] the inner one is already negated, so the flag
    // goes back to false.
    auto inner = operand_matcher(expression.operands[0]);
    if (!inner)
        return std::nullopt;
    if (auto* class_matcher = std::get_if<CharClass>(&inner->value)) {
        class_matcher->negated = !class_matcher->negated;
        return inner;
    }
    if (auto* property = std::get_if<UnicodeProperty>(&inner->value)) {
        property->data->negated = !property->data->negated;
        return inner;
    }
    // Matchers such as Char or BuiltinClass have no flag to flip, so their inversion gets no
    // matcher here.
    return std::nullopt;
}

}
