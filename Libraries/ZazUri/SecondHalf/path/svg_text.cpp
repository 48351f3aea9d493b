#include <AK/SecondHalf/Panic.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <ZazUri/SecondHalf/path/svg_text.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace gfx::path::svg_text {

namespace {

    // A conic is cut in halves until its quadratic pieces stray less than
    // this, at most 2⁵ pieces.
    constexpr double conic_tolerance = 0x1p-10;
    constexpr int max_conic_levels = 5;

    // Trailing zeros of a fraction, then a bare point.
    std::string_view trimmed(std::string_view number)
    {
        if (number.find('.') == std::string_view::npos)
            return number;
        number.remove_suffix(number.size() - 1 - number.find_last_not_of('0'));
        if (number.back() == '.')
            number.remove_suffix(1);
        return number;
    }

    template<typename... Arguments>
    std::string_view print(std::span<char> buffer, char const* format, Arguments... arguments)
    {
        int const written = std::snprintf(buffer.data(), buffer.size(), format, arguments...);
        if (written < 0 || static_cast<std::size_t>(written) >= buffer.size())
            ak::panic("writing to a String succeeds");
        return {buffer.data(), static_cast<std::size_t>(written)};
    }

    // What is written of the float, as a double: the shortest decimal that
    // reads back as the float when it has at most eight significant digits
    // (a float written as 1e-5 is 9.99999974e-6 in binary, and should be
    // written 1e-5 again), otherwise the float's exact value. Rounding a
    // longer shortest form to eight digits would round twice, and miss the
    // nearest eight digits now and then.
    double value_to_write(float value)
    {
        char buffer[32];
        auto const [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
        if (error != std::errc())
            ak::panic("writing to a String succeeds");
        std::string_view const shortest(buffer, end);
        auto const mantissa = shortest.substr(0, shortest.find('e'));
        auto const digits = std::count_if(mantissa.begin(), mantissa.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits > 8)
            return value;
        double decimal = 0;
        std::from_chars(buffer, end, decimal);
        return decimal;
    }

    // Eight significant digits, correctly rounded by the C library; the
    // exponent form below 1e-4 and from 1e8 on.
    void append_number(ak::String& text, float value)
    {
        double const decimal = value_to_write(value);
        char scientific_buffer[32];
        auto const scientific = print(scientific_buffer, "%.7e", decimal);
        auto const e = scientific.find('e');
        if (e == std::string_view::npos)
            ak::panic("the scientific notation has an exponent");
        auto exponent_text = scientific.substr(e + 1);
        if (!exponent_text.empty() && exponent_text.front() == '+')
            exponent_text.remove_prefix(1);
        int exponent = 0;
        auto const [end, error] = std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
        if (error != std::errc() || end != exponent_text.data() + exponent_text.size())
            ak::panic("the exponent is a number");

        if (exponent < -4 || exponent > 7) {
            char exponent_buffer[16];
            text += trimmed(scientific.substr(0, e));
            text += print(exponent_buffer, "e%c%d", exponent < 0 ? '-' : '+', std::abs(exponent));
            return;
        }
        char fixed_buffer[48];
        text += trimmed(print(fixed_buffer, "%.*f", 7 - exponent, decimal));
    }

    class Writer {
    public:
        void command(char letter, std::initializer_list<PointF> points)
        {
            m_text += letter;
            bool first = true;
            for (auto const point : points) {
                for (float const value : {point.x, point.y}) {
                    if (!first)
                        m_text += ' ';
                    first = false;
                    append_number(m_text, value);
                }
            }
        }

        // Halving a conic keeps both halves conics, with weights nearer 1,
        // until each is close enough to its quadratic.
        void conic(Segment const& segment)
        {
            struct Piece {
                PointD from;
                PointD control;
                PointD to;
                double weight;
            };
            auto const from = PointD::from(segment.points[0]);
            auto const control = PointD::from(segment.points[1]);
            auto const to = PointD::from(segment.points[2]);
            double const weight = segment.weight;
            double error = std::fabs(1 - weight) / ((weight + 1) * 4) * (from - 2 * control + to).length();
            int levels = 0;
            while (error > conic_tolerance && levels < max_conic_levels) {
                error *= 0.25;
                ++levels;
            }
            ak::Vector<Piece> pieces{{from, control, to, weight}};
            for (int level = 0; level < levels; ++level) {
                ak::Vector<Piece> halves;
                halves.reserve(pieces.size() * 2);
                for (auto const& piece : pieces) {
                    double const u = piece.weight;
                    double const half_weight = std::sqrt((1 + u) / 2);
                    auto const middle = (piece.from + 2 * u * piece.control + piece.to) * (1 / (2 * (1 + u)));
                    halves.push_back({piece.from, (piece.from + u * piece.control) * (1 / (1 + u)), middle, half_weight});
                    halves.push_back({middle, (u * piece.control + piece.to) * (1 / (1 + u)), piece.to, half_weight});
                }
                pieces = std::move(halves);
            }
            for (std::size_t i = 0; i < pieces.size(); ++i)
                command('Q', {pieces[i].control.narrowed(), i + 1 == pieces.size() ? segment.points[2] : pieces[i].to.narrowed()});
        }

        ak::String take() { return std::move(m_text); }

    private:
        ak::String m_text;
    };

}

ak::String to_svg_path_data(PathGeometry const& geometry)
{
    auto const weights = geometry.weights();
    if (!geometry.all_finite() || geometry.is_empty() || !std::all_of(weights.begin(), weights.end(), is_valid_conic_weight))
        return {};
    Writer writer;
    for (auto const& segment : geometry.segments()) {
        auto const& p = segment.points;
        switch (segment.verb) {
        case PathVerb::Move:
            writer.command('M', {p[0]});
            break;
        case PathVerb::Line:
            writer.command('L', {p[1]});
            break;
        case PathVerb::Quad:
            writer.command('Q', {p[1], p[2]});
            break;
        case PathVerb::Conic:
            writer.conic(segment);
            break;
        case PathVerb::Cubic:
            writer.command('C', {p[1], p[2], p[3]});
            break;
        case PathVerb::Close:
            if (p[0] != p[1])
                writer.command('L', {p[1]});
            writer.command('Z', {});
            break;
        }
    }
    return writer.take();
}

}
