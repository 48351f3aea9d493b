#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/Error.h>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace webrtc {

// A record as JSON knows it: its name, for messages, and its members in
// declaration order.
struct JsonRecordShape {
    static constexpr std::size_t max_fields = 32;

    std::string_view name;
    std::span<std::string_view const> fields;
};

// Reads a JSON document straight into records. A record is an object whose
// members may come in any order, unknown ones skipped with their value, or
// an array of its member values in declaration order; a member given twice
// or missing is an error. Arrays and objects nest at most 127 deep. Every
// error message ends in " at line {} column {}", one-based, in bytes.
class JsonReader {
public:
    explicit JsonReader(std::string_view input)
        : m_input(input)
    {
    }

    Result<ak::String> read_string();
    Result<std::uint8_t> read_u8();
    // An enumeration written as "name" or as {"name":null}; the index of the
    // name among the variants.
    Result<std::size_t> read_unit_variant(std::string_view enum_name, std::span<std::string_view const> variants);

    // Calls read_element(*this) for each element of an array.
    template<typename T, typename ReadElement>
    Result<ak::Vector<T>> read_sequence(ReadElement&& read_element)
    {
        WIRE_TRY(begin_sequence("a sequence"));
        ak::Vector<T> elements;
        bool first = true;
        while (WIRE_TRY(next_element(first)))
            elements.push_back(WIRE_TRY(read_element(*this)));
        return elements;
    }

    // Calls read_field(index) to read the value of shape.fields[index].
    template<typename ReadField>
    Result<void> read_record(JsonRecordShape const& shape, ReadField&& read_field)
    {
        bool const is_array = WIRE_TRY(begin_record(shape));
        bool first = true;
        if (is_array) {
            for (std::size_t index = 0; index < shape.fields.size(); ++index) {
                if (!WIRE_TRY(next_element(first)))
                    return record_length_error(shape, index);
                WIRE_TRY(read_field(index));
            }
            return end_record_array(shape, first);
        }
        std::bitset<JsonRecordShape::max_fields> seen;
        while (auto const name = WIRE_TRY(next_member(first))) {
            auto const index = field_index(shape, *name);
            if (!index) {
                WIRE_TRY(skip_value());
                continue;
            }
            if (seen[*index])
                return field_error("duplicate field `", *name, m_member_name_end);
            seen[*index] = true;
            WIRE_TRY(read_field(*index));
        }
        for (std::size_t index = 0; index < shape.fields.size(); ++index) {
            if (!seen[index])
                return field_error("missing field `", shape.fields[index], m_index);
        }
        return {};
    }

    Result<void> skip_value();
    // After the document's value only white space may follow.
    Result<void> finish();

private:
    struct Number {
        enum class Kind : std::uint8_t {
            Unsigned,
            Signed,
            Float,
        };
        Kind kind;
        std::uint64_t unsigned_value{0};
        std::int64_t signed_value{0};
        double float_value{0};
    };

    // The error, placed at the byte before `end`.
    Error error_at(std::size_t end, std::string_view message) const;
    // At the byte read last.
    Error error_here(std::string_view message) const { return error_at(m_index, message); }
    // At the byte to be read next.
    Error error_at_next(std::string_view message) const { return error_at(m_index + 1, message); }
    Error invalid_type(std::string_view expected);
    Error invalid_value(std::string_view unexpected, std::string_view expected) const;
    Error field_error(std::string_view prefix, std::string_view field, std::size_t end) const;
    Error record_length_error(JsonRecordShape const&, std::size_t length) const;

    bool at_end() const { return m_index >= m_input.size(); }
    char next_byte() const { return m_input[m_index]; }
    void skip_whitespace();
    // The first byte of the next value, white space skipped.
    Result<char> peek_value();
    Result<void> enter_container();
    void leave_container() { ++m_remaining_depth; }

    Result<void> begin_sequence(std::string_view expected);
    // Consumes the "]" that ends the array, or the "," before an element.
    Result<bool> next_element(bool& first);
    // Consumes the "}" that ends the object, or a member's name and ":".
    Result<std::optional<ak::String>> next_member(bool& first);
    // True for the array form.
    Result<bool> begin_record(JsonRecordShape const&);
    Result<void> end_record_array(JsonRecordShape const&, bool& first);
    static std::optional<std::size_t> field_index(JsonRecordShape const&, std::string_view name);

    // After the opening quotation mark.
    Result<ak::String> read_string_body();
    Result<void> read_escape(ak::String&);
    Result<std::uint16_t> read_hex_escape_unit();
    Result<void> read_literal(std::string_view literal);
    // The syntax of a number; returns whether it has a fraction or exponent.
    Result<bool> scan_number();
    Result<Number> read_number();

    std::string_view m_input;
    std::size_t m_index{0};
    // The top-level value takes the first of 128; the 128th level is refused.
    unsigned m_remaining_depth{128};
    // Just after the closing quotation mark of the member name read last.
    std::size_t m_member_name_end{0};
};

}
