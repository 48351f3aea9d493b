/*
 * Gives URL tests one text in several storage forms, so the same check can run over each encoding,
 * along with readable output for failures.
 */
#pragma once

#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/url/input.h>
#include <LibURL/SecondHalf/url/types.h>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace url {

// It has to sit in the namespace of InputView, where gtest finds it by argument-dependent lookup.
inline void PrintTo(InputView const& view, std::ostream* out)
{
    ak::String utf8;
    view.append_utf8(utf8);
    // The order must follow the values of the encoding enumeration, which index this array.
    static char const* const names[] = {"UTF-8", "Latin-1", "UTF-16"};
    *out << names[static_cast<int>(view.encoding())] << " \"" << std::string_view(utf8) << "\"";
}

}

// One text in each storage form it fits: UTF-8 and UTF-16 always, Latin-1
// when every code point is below U+0100.
class InputForms {
public:
    explicit InputForms(std::u16string text)
        : m_utf16(std::move(text))
    {
        bool fits_latin1 = true;
        // Steps by the units decoded, two for a surrogate pair.
        for (std::size_t at = 0; at < m_utf16.size();) {
            auto const decoded = url::InputView::utf16(m_utf16).decode_at(at);
            at += decoded.units;
            ak::String utf8;
            ak::append_utf8(utf8, decoded.code_point);
            m_utf8 += utf8;
            fits_latin1 = fits_latin1 && decoded.code_point < 0x100;
            // A wide code point is cut to one byte here, but the whole string is then dropped
            // below.
            if (m_latin1)
                *m_latin1 += static_cast<char>(decoded.code_point);
        }
        if (!fits_latin1)
            m_latin1.reset();
    }
    explicit InputForms(std::string_view utf8)
        : InputForms(utf16_from_utf8(utf8))
    {
    }

    // The views are made over the members, so this object should outlive them.
    std::vector<url::InputView> views() const
    {
        std::vector<url::InputView> views{url::InputView(m_utf8), url::InputView::utf16(m_utf16)};
        if (m_latin1)
            views.push_back(url::InputView::latin1(*m_latin1));
        return views;
    }

    static std::u16string utf16_from_utf8(std::string_view utf8)
    {
        std::u16string out;
        url::InputView const view(utf8);
        for (auto const unit : view.to_utf16())
            out += unit;
        return out;
    }

private:
    std::u16string m_utf16;
    std::string m_utf8;
    // Starts engaged and empty so that the constructor can append to it.
    std::optional<std::string> m_latin1{std::string{}};
};

inline std::string href_or_failure(std::optional<url::URL> const& url)
{
    return url ? std::string(url->serialize()) : std::string("<failure>");
}
