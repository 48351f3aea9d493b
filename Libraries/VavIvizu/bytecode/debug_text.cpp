/*
 * Renders one bytecode instruction or character matcher as readable text. Both debug_text
 * functions create a TextWriter, let it append to its own string and move that string out at the
 * end. An instruction's variant is visited, and overload resolution on the alternative's type
 * picks the write function; loops and unions come back through the CharMatcher overload, so nested
 * matchers print just as they do alone. The small helpers for numbers, ranges, properties and
 * fields fix the notation that the write overloads share.
 */
#include <VavIvizu/bytecode/bytecode.h>
#include <cstdio>
#include <string_view>

namespace regex::bytecode {

namespace {

    // Indexed by the numeric value of BuiltinClassKind, as property_kind_names is by the property
    // kind, so the order must follow the enumerators. A new enumerator needs its name at the same
    // position.
    constexpr std::string_view builtin_class_names[] = {"Digit", "NonDigit", "Word", "NonWord", "Whitespace", "NonWhitespace"};
    constexpr std::string_view property_kind_names[] = {"Script", "ScriptExtension", "GeneralCategory", "BinaryProperty"};

    // Writes one instruction's or matcher's text: Kind(value) for a single
    // unnamed operand, Kind { field: value, ... } for named ones.
    class TextWriter {
    public:
        ak::String take() { return std::move(m_text); }

        void text(std::string_view piece) { m_text.append(piece); }

        void number(std::uint32_t value)
        {
            // Sixteen bytes hold the longest result, 4294967295, which takes ten digits plus the
            // terminator. snprintf returns the length without the terminator, so just the digits
            // are appended.
            char digits[16];
            auto const length = std::snprintf(digits, sizeof digits, "%u", value);
            m_text.append(digits, static_cast<std::size_t>(length));
        }

        void hex(std::uint32_t value)
        {
            char digits[16];
            auto const length = std::snprintf(digits, sizeof digits, "%X", value);
            m_text.append(digits, static_cast<std::size_t>(length));
        }

        // open_index marks a target that has not been filled in yet, as in a LookStart between its
        // emission and set_look_end. It prints as a word so that it cannot be mistaken for a real
        // instruction index.
        void index(std::uint32_t value)
        {
            if (value == open_index)
                text("open");
            else
                number(value);
        }

        void boolean(bool value) { text(value ? "true" : "false"); }

        void optional_number(std::optional<std::uint32_t> value)
        {
            if (value)
                number(*value);
            else
                text("none");
        }

        void optional_boolean(std::optional<bool> value)
        {
            if (value)
                boolean(*value);
            else
                text("none");
        }

        void quoted(std::string_view value)
        {
            text("\"");
            text(value);
            text("\"");
        }

        void numbers(ak::Vector<std::uint32_t> const& values)
        {
            text("[");
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i > 0)
                    text(", ");
                number(values[i]);
            }
            text("]");
        }

        // Each string as its code points.
        void strings(ak::Vector<std::uint32_t> const& words)
        {
            // The input is one flat list in which every string is preceded by its length. The
            // values {2, 0x31, 0x20E3, 1, 0x41} print as [[31 20E3], [41]]: 2 takes the next two
            // entries, then 1 takes the last.
            text("[");
            for (std::size_t i = 0; i < words.size();) {
                if (i > 0)
                    text(", ");
                auto const length = words[i++];
                text("[");
                // The second condition ends the string at the end of the list when the stated
                // length asks for more entries than are left. A length of 0 prints as [].
                for (std::uint32_t k = 0; k < length && i < words.size(); ++k, ++i) {
                    if (k > 0)
                        text(" ");
                    hex(words[i]);
                }
                text("]");
            }
            text("]");
        }

        // Bounds are inclusive and in hexadecimal without a prefix, while Char prints decimal: the
        // letter a is 61-61 here and Char(97) there. A single code point still shows both bounds.
        void ranges(CharRanges const& value)
        {
            text("[");
            for (std::size_t i = 0; i < value.ranges.size(); ++i) {
                if (i > 0)
                    text(", ");
                hex(value.ranges[i].start);
                text("-");
                hex(value.ranges[i].end);
            }
            text("]");
        }

        // Absent parts print as a bare none, whereas names and values are quoted, so a value
        // spelled none stays distinguishable. The compiler's property_data sets negated, name and
        // value but not resolved.
        void property(UnicodePropertyData const& data)
        {
            text("{ negated: ");
            boolean(data.negated);
            text(", name: ");
            quoted(data.name);
            text(", value: ");
            if (data.value)
                quoted(*data.value);
            else
                text("none");
            text(", resolved: ");
            if (data.resolved) {
                text(property_kind_names[static_cast<std::size_t>(data.resolved->kind)]);
                text(" ");
                number(data.resolved->id);
            } else {
                text("none");
            }
            text(" }");
        }

        // The first field opens the brace and later ones put a comma before themselves, so one
        // call per brace list passes true and it must come first; close() ends the list. AnyChar
        // thus becomes AnyChar { dot_all: true }.
        void field(std::string_view name, bool first = false)
        {
            text(first ? " { " : ", ");
            text(name);
            text(": ");
        }
        void close() { text(" }"); }

        void write(Char const& value)
        {
            text("Char(");
            number(value.value);
            text(")");
        }
        // The value comes first and the original second. char_matcher in the compiler passes the
        // same code point for both, giving CharNoCase(97, 97) for the letter a.
        void write(CharNoCase const& value)
        {
            text("CharNoCase(");
            number(value.value);
            text(", ");
            number(value.original);
            text(")");
        }
        void write(AnyChar const& value)
        {
            text("AnyChar");
            field("dot_all", true);
            boolean(value.dot_all);
            close();
        }
        void write(CharClass const& value)
        {
            text("CharClass");
            field("ranges", true);
            ranges(value.ranges);
            field("negated");
            boolean(value.negated);
            close();
        }
        void write(BuiltinClass const& value)
        {
            text("BuiltinClass(");
            text(builtin_class_names[static_cast<std::size_t>(value.kind)]);
            text(")");
        }
        // property() writes its own braces, so field() and close() are not used and the space has
        // to come from the name.
        void write(UnicodeProperty const& value)
        {
            text("UnicodeProperty ");
            property(*value.data);
        }
        // Members are matchers themselves, and each goes back through the CharMatcher overload, so
        // a union inside a union nests its parentheses. An empty one prints as Union().
        void write(Union const& value)
        {
            text("Union(");
            for (std::size_t i = 0; i < value.members.size(); ++i) {
                if (i > 0)
                    text(", ");
                write(value.members[i]);
            }
            text(")");
        }
        // The generic lambda resolves to a write overload at compile time for each alternative, so
        // an alternative added to the variant needs an overload here too.
        void write(CharMatcher const& matcher)
        {
            std::visit([this](auto const& alternative) { write(alternative); }, matcher.value);
        }
        void write(Jump const& value)
        {
            text("Jump(");
            index(value.target);
            text(")");
        }
        void write(Split const& value)
        {
            text("Split");
            field("prefer", true);
            index(value.prefer);
            field("other");
            index(value.other);
            close();
        }
        void write(Save const& value)
        {
            text("Save(");
            number(value.reg);
            text(")");
        }
        void write(ClearRegister const& value)
        {
            text("ClearRegister(");
            number(value.reg);
            text(")");
        }
        void write(AssertStart const& value)
        {
            text("AssertStart");
            field("multiline", true);
            boolean(value.multiline);
            close();
        }
        void write(AssertEnd const& value)
        {
            text("AssertEnd");
            field("multiline", true);
            boolean(value.multiline);
            close();
        }
        void write(AssertWordBoundary const&) { text("AssertWordBoundary"); }
        void write(AssertNonWordBoundary const&) { text("AssertNonWordBoundary"); }
        void write(Match const&) { text("Match"); }
        void write(Fail const&) { text("Fail"); }
        void write(Backref const& value)
        {
            text("Backref(");
            number(value.group);
            text(")");
        }
        void write(BackrefNamed const& value)
        {
            text("BackrefNamed(");
            quoted(value.name);
            text(")");
        }
        void write(RepeatStart const& value)
        {
            text("RepeatStart");
            field("counter_reg", true);
            number(value.counter_reg);
            close();
        }
        void write(RepeatCheck const& value)
        {
            text("RepeatCheck");
            field("counter_reg", true);
            number(value.counter_reg);
            field("min");
            number(value.min);
            field("max");
            optional_number(value.max);
            field("body");
            index(value.body);
            field("greedy");
            boolean(value.greedy);
            close();
        }
        void write(LookStart const& value)
        {
            text("LookStart");
            field("positive", true);
            boolean(value.positive);
            field("forward");
            boolean(value.forward);
            field("end");
            index(value.end);
            close();
        }
        void write(LookEnd const&) { text("LookEnd"); }
        void write(PushModifiers const& value)
        {
            text("PushModifiers");
            field("ignore_case", true);
            optional_boolean(value.ignore_case);
            field("multiline");
            optional_boolean(value.multiline);
            field("dot_all");
            optional_boolean(value.dot_all);
            close();
        }
        void write(PopModifiers const&) { text("PopModifiers"); }
        void write(Nop const&) { text("Nop"); }
        void write(StringPropertyMatch const& value)
        {
            text("StringPropertyMatch");
            field("strings", true);
            strings(value.strings);
            field("property");
            property(*value.property);
            close();
        }
        void write(ProgressCheck const& value)
        {
            text("ProgressCheck");
            field("reg", true);
            number(value.reg);
            field("clear_captures");
            numbers(value.clear_captures);
            // min is printed together with the counter register; without a counter the text leaves
            // both out.
            if (value.counter_reg) {
                field("counter_reg");
                number(*value.counter_reg);
                field("min");
                number(value.min);
            }
            close();
        }
        void write(GreedyLoop const& value) { loop("GreedyLoop", value.matcher, value.min, value.max); }
        void write(LazyLoop const& value) { loop("LazyLoop", value.matcher, value.min, value.max); }

    private:
        // Both loops share one layout, with the matcher's own text nested in it: GreedyLoop {
        // matcher: Char(97), min: 0, max: none } for a loop without a max.
        void loop(std::string_view name, CharMatcher const& matcher, std::uint32_t min, std::optional<std::uint32_t> max)
        {
            text(name);
            field("matcher", true);
            write(matcher);
            field("min");
            number(min);
            field("max");
            optional_number(max);
            close();
        }

        ak::String m_text;
    };

}

ak::String debug_text(Instruction const& instruction)
{
    TextWriter writer;
    std::visit([&](auto const& alternative) { writer.write(alternative); }, instruction.value);
    return writer.take();
}

ak::String debug_text(CharMatcher const& matcher)
{
    TextWriter writer;
    writer.write(matcher);
    return writer.take();
}

}
