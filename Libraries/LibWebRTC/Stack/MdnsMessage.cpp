/*
 * Converts mDNS messages between datagram bytes and MdnsMessage. Both directions handle the
 * header, the questions and the answers in that order: parse() moves a single offset through the
 * data and checks that enough bytes remain before it takes them. Names need the most care:
 * read_name follows compression pointers, whereas write_name writes names in full. An entry that
 * cannot be read fails the whole message, with no partial result.
 */
#include <LibWebRTC/Stack/BigEndian.h>
#include <LibWebRTC/Stack/MdnsMessage.h>
#include <algorithm>

namespace webrtc::stack {

namespace {

    constexpr std::size_t header_size = 12;
    constexpr std::size_t max_name_length = 255;
    constexpr std::size_t max_label_length = 63;
    // A message on one datagram holds at most this many entries of each kind.
    constexpr std::size_t max_entries = 256;

    // Reads a name at offset; offset moves past it where it stands (not where
    // a pointer leads).
    Result<ak::String> read_name(std::span<std::uint8_t const> data, std::size_t& offset)
    {
        StackError const invalid{"invalid name in the mDNS message"};
        ak::String name;
        // position walks the name, through pointers too, while offset is set once: past the first
        // pointer, or past the zero byte if there was none.
        std::size_t position = offset;
        bool jumped = false;
        // Each pointer must lead backwards, so a loop cannot form.
        std::size_t limit = position;
        while (true) {
            if (position >= data.size())
                return invalid;
            auto const length = data[position];
            if ((length & 0xC0) == 0xC0) {
                if (position + 1 >= data.size())
                    return invalid;
                // The low 14 bits count from the start of the message: C0 0C leads to offset 12,
                // the first byte after the header.
                std::size_t const target = (length & 0x3F) << 8 | data[position + 1];
                if (target >= limit)
                    return invalid;
                if (!jumped)
                    offset = position + 2;
                jumped = true;
                // Lowering the limit with each jump makes the targets strictly fall, so the number
                // of jumps is bounded.
                limit = target;
                position = target;
                continue;
            }
            // The top bits 01 and 10 mark neither a label nor a pointer.
            if (length & 0xC0)
                return invalid;
            if (length == 0) {
                if (!jumped)
                    offset = position + 1;
                return name;
            }
            if (length > max_label_length || position + 1 + length > data.size())
                return invalid;
            // Names are kept dotted: a dot inside a label could not be told
            // from one between labels.
            auto const label = data.subspan(position + 1, length);
            if (std::ranges::find(label, '.') != label.end())
                return invalid;
            if (!name.empty())
                name.push_back('.');
            name.append(reinterpret_cast<char const*>(data.data() + position + 1), length);
            if (name.size() > max_name_length)
                return invalid;
            position += 1 + length;
        }
    }

    void write_name(ak::Vector<std::uint8_t>& out, std::string_view name)
    {
        while (!name.empty()) {
            auto const dot = name.find('.');
            // find gives npos, the largest value, when no dot is left, so the minimum covers the
            // last label too. The bound keeps the length byte's two top bits clear, as they would
            // mark a pointer. "a.local" becomes 1 'a' 5 'local' 0.
            auto const label = name.substr(0, std::min(dot, max_label_length));
            out.push_back(static_cast<std::uint8_t>(label.size()));
            out.insert(out.end(), label.begin(), label.end());
            if (dot == std::string_view::npos)
                break;
            name.remove_prefix(dot + 1);
        }
        out.push_back(0);
    }

}

Result<MdnsMessage> MdnsMessage::parse(std::span<std::uint8_t const> data)
{
    if (data.size() < header_size)
        return StackError{"mDNS message shorter than its header"};
    MdnsMessage message;
    message.id = read_u16(data, 0);
    message.flags = read_u16(data, 2);
    std::size_t const question_count = read_u16(data, 4);
    std::size_t const answer_count = read_u16(data, 6);
    // Counts come from the sender, so they are bounded before the loops. The other two counts of
    // the header, authority and additional, are not read, and neither are their records.
    if (question_count > max_entries || answer_count > max_entries)
        return StackError{"mDNS message with too many entries"};
    std::size_t offset = header_size;
    for (std::size_t index = 0; index < question_count; ++index) {
        MdnsQuestion question;
        question.name = WIRE_TRY(read_name(data, offset));
        if (offset + 4 > data.size())
            return StackError{"mDNS question cut short"};
        question.type = read_u16(data, offset);
        question.klass = read_u16(data, offset + 2);
        offset += 4;
        message.questions.push_back(std::move(question));
    }
    for (std::size_t index = 0; index < answer_count; ++index) {
        MdnsRecord record;
        record.name = WIRE_TRY(read_name(data, offset));
        if (offset + 10 > data.size())
            return StackError{"mDNS record cut short"};
        record.type = read_u16(data, offset);
        record.klass = read_u16(data, offset + 2);
        record.ttl = read_u32(data, offset + 4);
        std::size_t const length = read_u16(data, offset + 8);
        offset += 10;
        if (offset + length > data.size())
            return StackError{"mDNS record data longer than the message"};
        // Copied as raw bytes. A compressed name inside the data stays compressed, and its pointer
        // cannot be followed without the whole message.
        record.data.assign(data.begin() + offset, data.begin() + offset + length);
        offset += length;
        message.answers.push_back(std::move(record));
    }
    return message;
}

ak::Vector<std::uint8_t> MdnsMessage::serialize() const
{
    ak::Vector<std::uint8_t> out;
    write_u16(out, id);
    write_u16(out, flags);
    // The counts are capped like the loops below, so the header matches what follows.
    write_u16(out, static_cast<std::uint16_t>(std::min(questions.size(), max_entries)));
    write_u16(out, static_cast<std::uint16_t>(std::min(answers.size(), max_entries)));
    write_u16(out, 0);
    write_u16(out, 0);
    for (std::size_t index = 0; index < questions.size() && index < max_entries; ++index) {
        write_name(out, questions[index].name);
        write_u16(out, questions[index].type);
        write_u16(out, questions[index].klass);
    }
    for (std::size_t index = 0; index < answers.size() && index < max_entries; ++index) {
        auto const& record = answers[index];
        write_name(out, record.name);
        write_u16(out, record.type);
        write_u16(out, record.klass);
        write_u32(out, record.ttl);
        // The length field has 16 bits, so the data is cut to what it can state and the two stay
        // in step.
        auto const length = std::min<std::size_t>(record.data.size(), 65535);
        write_u16(out, static_cast<std::uint16_t>(length));
        out.insert(out.end(), record.data.begin(), record.data.begin() + length);
    }
    return out;
}

}
