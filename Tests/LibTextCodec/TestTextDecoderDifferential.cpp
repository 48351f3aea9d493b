#include "../LibUnicode/NodeProcess.h"
#include <LibTextCodec/Encoding.h>
#include <LibTextCodec/FFI/TextCodec.h>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

// Streams of random bytes, cut at random places, decoded by our streaming
// decoder and by node's TextDecoder with every combination of fatal and
// ignoreBOM, for every label.
//
// Both sides read the legacy encodings through ICU's converters, so they agree
// but where listed below. Node 18 (Debian's) uses the system's ICU 72 like us;
// a newer node bundles a newer ICU.
// - Node knows no ISO-8859-16, replacement or x-user-defined, and node 18
//   none of the labels csunicode, iso-10646-ucs-2, ucs-2, unicode,
//   unicodefeff, unicodefffe, unicode11utf8, unicode20utf8 and
//   x-unicode20utf8: those streams are skipped and counted.
// - Newer node reads windows-1252 (and its labels, latin1 among them) as
//   ISO-8859-1: bytes 0x80 to 0x9F come out as C1 controls there. Such a
//   stream must then equal its Latin-1 reading.
// - ICU 72 substitutes U+001A for some single bytes it cannot read, which
//   node 18 passes on where we write U+FFFD; the inputs hold no 0x1A byte, so
//   node's U+001A is read as U+FFFD.
// - Bytes where our tables are the web's and node's are ICU's, or where node
//   opens another of ICU's converters (excluded from the random bytes of
//   their encoding, and checked one by one in KnownDifferencesFromNode):
//   IBM866 and Shift_JIS 0x1C and 0x7F (ICU swaps them with 0x1A as IBM's
//   code pages do; we read ASCII as ASCII), windows-874 0xDB-0xDE and 0xFC-0xFF (private use in ICU, nothing on the
//   web), windows-1253 0xAA (U+00AA in ICU), windows-1255 0xCA (nothing in
//   ICU, U+05BA on the web), KOI8-U 0xAE and 0xBE (box drawing in ICU, the
//   KOI8-RU letters on the web); Shift_JIS 0x80 (U+0080 on the web); Big5,
//   which node reads as Windows' code page 950 without the Hong Kong
//   supplement (leads 0x81-0xA0, 0xC6-0xC8, 0xFA-0xFE, and 0x80 and 0xFF);
//   EUC-KR, which node reads as plain EUC-KR without the extended Hangul of
//   code page 949 (trail bytes 0x41-0x5A, 0x61-0x7A and 0x81-0xA0), where
//   0x80 is U+0080 and the user-defined leads 0xC9 and 0xFE private use
//   (nothing on the web); GBK,
//   which node reads as code page 936 where the web reads it as gb18030 (the
//   digits of four-byte sequences, 0x80, and 0xFF, private use in 936);
//   gb18030's 0x80 (U+20AC on the web, refused by ICU 72); leads 0xA6 and
//   0xFE of both, where a newer node's ICU maps 18 characters as gb18030's
//   2022 edition does.
// - After a lead byte, an ASCII byte that ends no character is read again on
//   its own, as the web does; ICU (and so node) takes some of them into the
//   fault. Node's answer must then be ours less ASCII characters that
//   directly follow a U+FFFD.

namespace {

using TextCodec::EncodingId;

struct Job {
    std::string label;
    bool fatal{false};
    bool ignore_bom{false};
    std::vector<std::vector<std::uint8_t>> chunks;
};

std::string hex_of(std::vector<std::uint8_t> const& bytes)
{
    std::string hex;
    char digits[3];
    for (auto byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    return hex.empty() ? "-" : hex;
}

std::string hex_of_units(std::vector<std::uint16_t> const& units)
{
    std::string hex;
    char digits[5];
    for (auto unit : units) {
        std::snprintf(digits, sizeof(digits), "%04x", unit);
        hex += digits;
    }
    return hex;
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::set<std::uint8_t> bytes_unlike_node(EncodingId encoding)
{
    std::set<std::uint8_t> bytes{0x1A};
    auto const add_range = [&](unsigned first, unsigned last) {
        for (unsigned byte = first; byte <= last; ++byte)
            bytes.insert(static_cast<std::uint8_t>(byte));
    };
    switch (encoding) {
    case EncodingId::Ibm866:
        bytes.insert(0x1C);
        bytes.insert(0x7F);
        break;
    case EncodingId::Windows874:
        add_range(0xDB, 0xDE);
        add_range(0xFC, 0xFF);
        break;
    case EncodingId::Windows1253:
        bytes.insert(0xAA);
        break;
    case EncodingId::Windows1255:
        bytes.insert(0xCA);
        break;
    case EncodingId::Koi8U:
        bytes.insert(0xAE);
        bytes.insert(0xBE);
        break;
    case EncodingId::ShiftJis:
        bytes.insert(0x1C);
        bytes.insert(0x7F);
        bytes.insert(0x80);
        break;
    case EncodingId::Big5:
        add_range(0x80, 0xA0);
        add_range(0xC6, 0xC8);
        add_range(0xFA, 0xFF);
        break;
    case EncodingId::EucKr:
        add_range(0x41, 0x5A);
        add_range(0x61, 0x7A);
        add_range(0x80, 0xA0);
        bytes.insert(0xC9);
        bytes.insert(0xFE);
        bytes.insert(0xFF);
        break;
    case EncodingId::Gbk:
        add_range(0x30, 0x39);
        bytes.insert(0x80);
        bytes.insert(0xA6);
        bytes.insert(0xFE);
        bytes.insert(0xFF);
        break;
    case EncodingId::Gb18030:
        bytes.insert(0x80);
        bytes.insert(0xA6);
        bytes.insert(0xFE);
        break;
    default:
        break;
    }
    return bytes;
}

class JobGenerator {
public:
    Job next(std::string const& label, EncodingId encoding)
    {
        Job job{label, pick(0, 1) == 1, pick(0, 1) == 1, {}};
        auto const excluded = bytes_unlike_node(encoding);
        std::vector<std::uint8_t> bytes;
        // Byte order marks now and then, where they matter.
        if (pick(0, 3) == 0) {
            if (encoding == EncodingId::Utf8)
                bytes = {0xEF, 0xBB, 0xBF};
            else if (encoding == EncodingId::Utf16Le)
                bytes = {0xFF, 0xFE};
            else if (encoding == EncodingId::Utf16Be)
                bytes = {0xFE, 0xFF};
        }
        auto const length = pick(0, 40);
        while (bytes.size() < length) {
            auto const byte = static_cast<std::uint8_t>(pick(0, 1) ? pick(0x20, 0x7E) : pick(0, 255));
            if (!excluded.contains(byte))
                bytes.push_back(byte);
        }
        auto const cuts = pick(0, 4);
        std::vector<std::size_t> positions{0, bytes.size()};
        for (unsigned cut = 0; cut < cuts; ++cut)
            positions.push_back(pick(0, static_cast<unsigned>(bytes.size())));
        std::sort(positions.begin(), positions.end());
        for (std::size_t i = 0; i + 1 < positions.size(); ++i)
            job.chunks.emplace_back(bytes.begin() + static_cast<long>(positions[i]), bytes.begin() + static_cast<long>(positions[i + 1]));
        return job;
    }

private:
    unsigned pick(unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>{low, high}(m_random); }

    std::mt19937 m_random{20240531};
};

// Our answer in node's form: the encoding's name and the units' hex, or
// "fail".
std::string decode_with_us(Job const& job)
{
    char const* name = nullptr;
    std::size_t name_length = 0;
    if (!textcodec_get_encoding_name(job.label.data(), job.label.size(), &name, &name_length))
        return "unknown";
    auto const encoding = lowercase({name, name_length});
    auto* decoder = textcodec_streaming_decoder_create(job.label.data(), job.label.size(), job.fatal, job.ignore_bom);
    std::vector<std::uint16_t> units;
    auto const collect = [](void* context, std::uint16_t const* data, std::size_t count) {
        auto& all = *static_cast<std::vector<std::uint16_t>*>(context);
        all.insert(all.end(), data, data + count);
    };
    bool failed = false;
    for (std::size_t i = 0; i < job.chunks.size() && !failed; ++i)
        failed = !textcodec_streaming_decoder_decode_to_utf16(decoder, job.chunks[i].data(), job.chunks[i].size(), i + 1 == job.chunks.size(), &units, collect);
    textcodec_streaming_decoder_destroy(decoder);
    return encoding + " " + (failed ? "fail" : hex_of_units(units));
}

constexpr char const* node_script = R"(
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(Boolean);
const out = [];
for (const line of lines) {
    const [label, flags, ...chunks] = line.split(' ');
    let decoder;
    try {
        decoder = new TextDecoder(label, {fatal: flags.includes('f'), ignoreBOM: flags.includes('b')});
    } catch (e) {
        out.push('unsupported');
        continue;
    }
    let text = '';
    try {
        chunks.forEach((hex, i) => {
            text += decoder.decode(Buffer.from(hex === '-' ? '' : hex, 'hex'), {stream: i + 1 < chunks.length});
        });
    } catch (e) {
        out.push(decoder.encoding + ' fail');
        continue;
    }
    let units = '';
    for (let i = 0; i < text.length; ++i)
        units += (text.charCodeAt(i) === 0x1a ? 0xfffd : text.charCodeAt(i)).toString(16).padStart(4, '0');
    out.push(decoder.encoding + ' ' + units);
}
process.stdout.write(out.join('\n') + '\n');
)";

bool is_multi_byte(EncodingId encoding)
{
    return encoding == EncodingId::ShiftJis || encoding == EncodingId::EucKr || encoding == EncodingId::Big5 || encoding == EncodingId::EucJp || encoding == EncodingId::Gbk || encoding == EncodingId::Gb18030;
}

std::vector<std::uint16_t> units_of(std::string const& answer)
{
    std::vector<std::uint16_t> units;
    for (auto i = answer.find(' ') + 1; i + 4 <= answer.size(); i += 4)
        units.push_back(static_cast<std::uint16_t>(std::stoul(answer.substr(i, 4), nullptr, 16)));
    return units;
}

// Whether node's answer is ours less some ASCII units right after a U+FFFD.
bool differs_by_ascii_after_faults(std::string const& ours, std::string const& node)
{
    if (ours.substr(0, ours.find(' ')) != node.substr(0, node.find(' ')))
        return false;
    auto const our_units = units_of(ours);
    auto const node_units = units_of(node);
    std::size_t j = 0;
    bool after_fault = false;
    for (auto const unit : our_units) {
        if (j < node_units.size() && unit == node_units[j]) {
            ++j;
        } else if (!after_fault || unit >= 0x80) {
            return false;
        }
        after_fault = unit == 0xFFFD;
    }
    return j == node_units.size();
}

std::string latin1_reading(Job const& job)
{
    std::vector<std::uint16_t> units;
    for (auto const& chunk : job.chunks)
        units.insert(units.end(), chunk.begin(), chunk.end());
    return "windows-1252 " + hex_of_units(units);
}

}

TEST(TextDecoderDifferential, EveryLabelAgreesWithNode)
{
    SKIP_WITHOUT_NODE();

    std::vector<Job> jobs;
    JobGenerator generator;
    std::set<EncodingId> seen;
    for (auto const& entry : TextCodec::Encoding::labels()) {
        std::string const label{entry.label.characters_without_null_termination(), entry.label.length()};
        // Each encoding in depth once, and every other label a little.
        unsigned const streams = seen.insert(entry.encoding).second ? 150 : 6;
        for (unsigned stream = 0; stream < streams; ++stream)
            jobs.push_back(generator.next(label, entry.encoding));
    }

    std::string input;
    for (auto const& job : jobs) {
        input += job.label + " " + (job.fatal ? "f" : "") + (job.ignore_bom ? "b" : "") + "-";
        for (auto const& chunk : job.chunks)
            input += " " + hex_of(chunk);
        input += "\n";
    }
    auto const answers = run_node(node_script, input);
    ASSERT_EQ(answers.size(), jobs.size());

    std::map<std::string, unsigned> unsupported;
    unsigned latin1_readings = 0;
    unsigned ascii_after_faults = 0;
    unsigned agreements = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        auto const& job = jobs[i];
        auto const& node = answers[i];
        if (node == "unsupported") {
            ++unsupported[job.label];
            continue;
        }
        auto const ours = decode_with_us(job);
        if (ours == node) {
            ++agreements;
            continue;
        }
        if (ours.starts_with("windows-1252 ") && node == latin1_reading(job)) {
            ++latin1_readings;
            continue;
        }
        auto const* encoding = TextCodec::Encoding::for_label(StringView{job.label.data(), job.label.size()});
        if (encoding && is_multi_byte(encoding->id()) && !job.fatal && differs_by_ascii_after_faults(ours, node)) {
            ++ascii_after_faults;
            continue;
        }
        std::string chunks;
        for (auto const& chunk : job.chunks)
            chunks += " " + hex_of(chunk);
        ADD_FAILURE() << job.label << (job.fatal ? " fatal" : "") << (job.ignore_bom ? " ignoreBOM" : "") << chunks << "\n  ours: " << ours << "\n  node: " << node;
    }
    std::string skipped;
    for (auto const& [label, count] : unsupported)
        skipped += " " + label + " (" + std::to_string(count) + ")";
    std::printf("%u streams agree; %u read as Latin-1 by node; %u where ICU takes an ASCII byte into a fault; skipped where node lacks the encoding:%s\n", agreements, latin1_readings, ascii_after_faults, skipped.c_str());
    EXPECT_GT(agreements, jobs.size() / 2);
}

TEST(TextDecoderDifferential, KnownDifferencesFromNode)
{
    struct Case {
        char const* label;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> ours;
        // What node 18 or a newer node answers; ours is also accepted.
        std::vector<std::vector<std::uint16_t>> node;
        char const* reason;
    };
    Case const cases[] = {
        {"windows-874", {0xDB}, {0xFFFD}, {{0xF8C1}}, "private use in ICU, nothing on the web"},
        {"windows-1253", {0xAA}, {0xFFFD}, {{0x00AA}}, "U+00AA in ICU, nothing on the web"},
        {"windows-1255", {0xCA}, {0x05BA}, {{0xFFFD}}, "nothing in ICU, U+05BA on the web"},
        {"koi8-u", {0xAE, 0xBE}, {0x045E, 0x040E}, {{0x255D, 0x256C}}, "the web reads KOI8-U as KOI8-RU"},
        {"ibm866", {0x1C, 0x7F}, {0x001C, 0x007F}, {{0x007F, 0x001A}}, "ICU swaps IBM's control bytes"},
        {"shift_jis", {0x1C, 0x7F}, {0x001C, 0x007F}, {{0x007F, 0x001A}}, "ICU swaps IBM's control bytes"},
        {"shift_jis", {0x80}, {0x0080}, {{0xFFFD}}, "ICU refuses 0x80"},
        {"shift_jis", {0xEC, 0x7E}, {0xFFFD, 0x007E}, {{0xFFFD}}, "ICU takes the ASCII byte into the fault"},
        {"big5", {0x87, 0x40}, {0x43F0}, {{0xF266}}, "node reads Big5 as code page 950 without the Hong Kong supplement"},
        {"big5", {0x80}, {0xFFFD}, {{0x0080}}, "code page 950 maps 0x80 to U+0080"},
        {"euc-kr", {0x81, 0x41}, {0xAC02}, {{0x0081, 0x0041}}, "node reads plain EUC-KR without code page 949's Hangul"},
        {"euc-kr", {0x80}, {0xFFFD}, {{0x0080}}, "plain EUC-KR maps 0x80 to U+0080"},
        {"euc-kr", {0xC9, 0xA1}, {0xFFFD}, {{0xE000}}, "user-defined, private use in ICU"},
        {"gbk", {0x81, 0x30, 0x81, 0x30}, {0x0080}, {{0xFFFD, 0x0030, 0xFFFD, 0x0030}}, "node reads GBK as code page 936, without gb18030's four-byte sequences"},
        {"gbk", {0xFF}, {0xFFFD}, {{0xF8F5}}, "private use in code page 936"},
        {"gb18030", {0x80}, {0x20AC}, {{0xFFFD}}, "ICU 72 refuses 0x80"},
        {"gb18030", {0xFE, 0x7E}, {0xE843}, {{0x9FB9}}, "a newer ICU maps it as gb18030's 2022 edition does"},
    };

    std::string input;
    for (auto const& c : cases) {
        auto decoded = decode_with_us({c.label, false, true, {c.bytes}});
        EXPECT_EQ(units_of(decoded), c.ours) << c.label << " " << hex_of(c.bytes);
        input += std::string{c.label} + " b- " + hex_of(c.bytes) + "\n";
    }
    if (!node_is_installed())
        return;
    auto const answers = run_node(node_script, input);
    ASSERT_EQ(answers.size(), std::size(cases));
    unsigned node_agrees = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto const node = units_of(answers[i]);
        // The script reads U+001A as U+FFFD.
        auto listed = cases[i].node;
        for (auto& alternative : listed)
            std::replace(alternative.begin(), alternative.end(), std::uint16_t{0x1A}, std::uint16_t{0xFFFD});
        bool const known = std::find(listed.begin(), listed.end(), node) != listed.end();
        node_agrees += node == cases[i].ours;
        EXPECT_TRUE(known || node == cases[i].ours) << cases[i].label << " " << hex_of(cases[i].bytes) << ": " << answers[i] << " (" << cases[i].reason << ")";
    }
    std::printf("node already agrees on %u of %zu listed differences\n", node_agrees, std::size(cases));
}
