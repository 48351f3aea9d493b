#pragma once

#include <AK/Error.h>
#include <AK/Optional.h>
#include <AK/String.h>
#include <AK/StringView.h>

namespace Unicode {

// Full uppercase mapping; without a locale ICU's default locale decides.
ErrorOr<String> to_uppercase(StringView text, Optional<StringView> locale = {});
// Full lowercase mapping; without a locale ICU's default locale decides.
ErrorOr<String> to_lowercase(StringView text, Optional<StringView> locale = {});

}
