/*
 * Writes text as a quoted JSON string, alternating between plain runs copied whole and single
 * bytes that need escaping.
 */
#include <AK/JsonString.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>

namespace AK {

void serialize_json_string(StringBuilder& builder, StringView text)
{
    // Runs of plain bytes go in whole; the builder escapes the rest.
    MUST(builder.try_append('"'));
    size_t run_start = 0;
    while (true) {
        size_t const special = find_json_string_special(text, run_start);
        MUST(builder.try_append(text.substring_view(run_start, special - run_start)));
        // The search returns the length when nothing special is left, and the last run, perhaps
        // empty, has been written by then.
        if (special == text.length())
            break;
        MUST(builder.try_append_json_escaped(text.substring_view(special, 1)));
        run_start = special + 1;
    }
    MUST(builder.try_append('"'));
}

}
