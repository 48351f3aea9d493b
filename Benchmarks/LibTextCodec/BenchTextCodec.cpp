#include <AK/Vector.h>
#include <LibTextCodec/Decoder.h>
#include <LibTextCodec/Encoder.h>
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <random>
#include <string>
#include <unicode/ucnv.h>
#include <vector>

// Our converter against glibc's iconv and ICU's converters called directly,
// each on the same megabyte and into a buffer made once: decoding
// windows-1252, Shift_JIS and UTF-16LE to UTF-16, and encoding UTF-8 text
// into windows-1252.

namespace {

constexpr size_t input_size = 1 << 20;

// Mostly ASCII words with accented letters and the punctuation of 0x80-0x9F.
std::vector<u8> const& windows_1252_input()
{
    static std::vector<u8> const bytes = [] {
        std::mt19937 random{1252};
        std::vector<u8> result;
        while (result.size() < input_size) {
            auto const pick = random() % 100;
            if (pick < 15)
                result.push_back(' ');
            else if (pick < 80)
                result.push_back(static_cast<u8>('a' + random() % 26));
            else if (pick < 97)
                result.push_back(static_cast<u8>(0xC0 + random() % 64));
            else
                result.push_back(static_cast<u8>("\x80\x85\x91\x92\x93\x94\x96\x97"[random() % 8]));
        }
        return result;
    }();
    return bytes;
}

std::vector<u16> japanese_text()
{
    std::mt19937 random{932};
    std::vector<u16> units;
    while (units.size() < input_size / 2) {
        auto const pick = random() % 100;
        if (pick < 40)
            units.push_back(static_cast<u16>(0x3041 + random() % 83));
        else if (pick < 75)
            units.push_back(static_cast<u16>(0x4E00 + random() % 2000));
        else if (pick < 85)
            units.push_back(static_cast<u16>(0x30A1 + random() % 86));
        else
            units.push_back(static_cast<u16>('a' + random() % 26));
    }
    return units;
}

std::vector<u8> const& shift_jis_input()
{
    static std::vector<u8> const bytes = [] {
        auto const text = japanese_text();
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("Shift_JIS", &status);
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
        std::vector<u8> result(text.size() * 2);
        auto const length = ucnv_fromUChars(converter, reinterpret_cast<char*>(result.data()), static_cast<int32_t>(result.size()), reinterpret_cast<UChar const*>(text.data()), static_cast<int32_t>(text.size()), &status);
        ucnv_close(converter);
        result.resize(static_cast<size_t>(length));
        return result;
    }();
    return bytes;
}

std::vector<u8> const& utf16le_input()
{
    static std::vector<u8> const bytes = [] {
        auto const text = japanese_text();
        std::vector<u8> result;
        for (auto unit : text) {
            result.push_back(static_cast<u8>(unit));
            result.push_back(static_cast<u8>(unit >> 8));
        }
        return result;
    }();
    return bytes;
}

std::string const& utf8_text_for_windows_1252()
{
    static std::string const text = [] {
        auto decoded = MUST(TextCodec::decode_without_bom_handling(TextCodec::Encoding::get(TextCodec::EncodingId::Windows1252), Span<u8 const>{windows_1252_input().data(), windows_1252_input().size()}));
        auto const view = decoded.text.view();
        return std::string{view.characters_without_null_termination(), view.length()};
    }();
    return text;
}

void ours_decoding(benchmark::State& state, TextCodec::EncodingId id, std::vector<u8> const& input)
{
    auto decoder = TextCodec::Decoder::create(TextCodec::Encoding::get(id));
    Vector<u16> output;
    output.resize(decoder->max_utf16_length(input.size()).value());
    for (auto _ : state) {
        auto const result = decoder->decode(Span<u8 const>{input.data(), input.size()}, output.span(), true, TextCodec::ErrorMode::Replacement);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void icu_decoding(benchmark::State& state, char const* name, std::vector<u8> const& input)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    std::vector<UChar> output(input.size() + 16);
    for (auto _ : state) {
        ucnv_resetToUnicode(converter);
        auto const* source = reinterpret_cast<char const*>(input.data());
        UChar* target = output.data();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, output.data() + output.size(), &source, source + input.size(), nullptr, true, &status);
        benchmark::DoNotOptimize(target);
    }
    ucnv_close(converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void iconv_converting(benchmark::State& state, char const* to, char const* from, void const* input, size_t input_size, size_t output_size)
{
    iconv_t converter = iconv_open(to, from);
    std::vector<char> output(output_size);
    for (auto _ : state) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        auto* source = static_cast<char*>(const_cast<void*>(input));
        size_t source_left = input_size;
        char* target = output.data();
        size_t target_left = output.size();
        iconv(converter, &source, &source_left, &target, &target_left);
        benchmark::DoNotOptimize(target);
    }
    iconv_close(converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input_size));
}

void BM_DecodeWindows1252_Ours(benchmark::State& state) { ours_decoding(state, TextCodec::EncodingId::Windows1252, windows_1252_input()); }
void BM_DecodeWindows1252_Icu(benchmark::State& state) { icu_decoding(state, "windows-1252", windows_1252_input()); }
void BM_DecodeWindows1252_Iconv(benchmark::State& state)
{
    auto const& input = windows_1252_input();
    iconv_converting(state, "UTF-16LE", "CP1252", input.data(), input.size(), input.size() * 2 + 16);
}

void BM_DecodeShiftJis_Ours(benchmark::State& state) { ours_decoding(state, TextCodec::EncodingId::ShiftJis, shift_jis_input()); }
void BM_DecodeShiftJis_Icu(benchmark::State& state) { icu_decoding(state, "Shift_JIS", shift_jis_input()); }
void BM_DecodeShiftJis_Iconv(benchmark::State& state)
{
    auto const& input = shift_jis_input();
    iconv_converting(state, "UTF-16LE", "CP932", input.data(), input.size(), input.size() * 2 + 16);
}

void BM_DecodeUtf16le_Ours(benchmark::State& state) { ours_decoding(state, TextCodec::EncodingId::Utf16Le, utf16le_input()); }
void BM_DecodeUtf16le_Icu(benchmark::State& state) { icu_decoding(state, "UTF-16LE", utf16le_input()); }
void BM_DecodeUtf16le_Iconv(benchmark::State& state)
{
    auto const& input = utf16le_input();
    iconv_converting(state, "UTF-16LE", "UTF-16LE", input.data(), input.size(), input.size() + 16);
}

void BM_EncodeWindows1252_Ours(benchmark::State& state)
{
    auto const& text = utf8_text_for_windows_1252();
    auto encoder = TextCodec::Encoder::create(TextCodec::Encoding::get(TextCodec::EncodingId::Windows1252));
    Vector<u8> output;
    output.resize(encoder->max_length_from_utf8(text.size()).value());
    for (auto _ : state) {
        auto const progress = encoder->encode_from_utf8(StringView{text.data(), text.size()}, output.span(), true);
        benchmark::DoNotOptimize(progress);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncodeWindows1252_Icu(benchmark::State& state)
{
    auto const& text = utf8_text_for_windows_1252();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* utf8 = ucnv_open("UTF-8", &status);
    UConverter* target_converter = ucnv_open("windows-1252", &status);
    ucnv_setFromUCallBack(target_converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::vector<char> output(text.size());
    std::vector<UChar> pivot(4096);
    for (auto _ : state) {
        char* target = output.data();
        char const* source = text.data();
        UChar* pivot_source = pivot.data();
        UChar* pivot_target = pivot.data();
        status = U_ZERO_ERROR;
        ucnv_convertEx(target_converter, utf8, &target, output.data() + output.size(), &source, text.data() + text.size(), pivot.data(), &pivot_source, &pivot_target, pivot.data() + pivot.size(), true, true, &status);
        benchmark::DoNotOptimize(target);
    }
    ucnv_close(utf8);
    ucnv_close(target_converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncodeWindows1252_Iconv(benchmark::State& state)
{
    auto const& text = utf8_text_for_windows_1252();
    iconv_converting(state, "CP1252", "UTF-8", text.data(), text.size(), text.size());
}

}

BENCHMARK(BM_DecodeWindows1252_Ours);
BENCHMARK(BM_DecodeWindows1252_Icu);
BENCHMARK(BM_DecodeWindows1252_Iconv);
BENCHMARK(BM_DecodeShiftJis_Ours);
BENCHMARK(BM_DecodeShiftJis_Icu);
BENCHMARK(BM_DecodeShiftJis_Iconv);
BENCHMARK(BM_DecodeUtf16le_Ours);
BENCHMARK(BM_DecodeUtf16le_Icu);
BENCHMARK(BM_DecodeUtf16le_Iconv);
BENCHMARK(BM_EncodeWindows1252_Ours);
BENCHMARK(BM_EncodeWindows1252_Icu);
BENCHMARK(BM_EncodeWindows1252_Iconv);
