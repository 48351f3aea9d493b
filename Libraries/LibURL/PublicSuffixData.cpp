/*
 * Finds a host's registrable domain by testing ever shorter tails of it against libpsl's built-in
 * list. One shared object holds the list for the whole run. A lookup trims outer dots, walks the
 * labels from the left, and at the first tail that is a public suffix joins the label before it to
 * that suffix.
 */
#include <AK/Assertions.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>
#include <AK/Vector.h>
#include <LibURL/PublicSuffixData.h>
#include <libpsl.h>

namespace URL {

PublicSuffixData::PublicSuffixData(psl_ctx_st const* context)
    : m_context(context)
{
    VERIFY(context);
}

PublicSuffixData const& PublicSuffixData::the()
{
    static PublicSuffixData const data{psl_builtin()};
    return data;
}

bool PublicSuffixData::is_public_suffix(char const* nul_terminated) const
{
    return psl_is_public_suffix2(m_context, nul_terminated, PSL_TYPE_ANY) != 0;
}

Optional<String> PublicSuffixData::lookup(StringView host) const
{
    size_t start = 0;
    while (start < host.length() && host[start] == '.')
        ++start;
    if (start == host.length())
        return {};
    auto text = host.substring_view(start);
    bool const trailing_dot = text.ends_with('.');
    // The text starts with a character other than a dot, so cutting one dot cannot empty it.
    if (trailing_dot)
        text = text.substring_view(0, text.length() - 1);

    // Each candidate suffix is a tail of one NUL-terminated copy.
    Vector<char> copy;
    copy.ensure_capacity(text.length() + 1);
    for (auto c : text)
        copy.append(c);
    copy.append('\0');

    for (size_t candidate = 0;;) {
        if (is_public_suffix(copy.data() + candidate)) {
            if (candidate == 0)
                return {};
            auto prefix = text.substring_view(0, candidate - 1);
            // Repeated dots before the suffix would otherwise leave an empty label.
            while (prefix.ends_with('.'))
                prefix = prefix.substring_view(0, prefix.length() - 1);
            if (prefix.is_empty())
                return {};
            auto const last_dot = prefix.find_last('.');
            size_t const label_start = last_dot.has_value() ? *last_dot + 1 : 0;
            StringBuilder builder;
            MUST(builder.try_append(prefix.substring_view(label_start)));
            MUST(builder.try_append('.'));
            MUST(builder.try_append(text.substring_view(candidate)));
            if (trailing_dot)
                MUST(builder.try_append('.'));
            return MUST(builder.to_string());
        }
        auto const dot = text.find('.', candidate);
        if (!dot.has_value())
            return {};
        candidate = *dot + 1;
    }
}

}
