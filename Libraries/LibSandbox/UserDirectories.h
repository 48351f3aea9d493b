#pragma once

#include <AK/ByteString.h>

namespace Sandbox {

// HOME when it is set, even to nothing; otherwise the password database's
// home of the real user, or "/" when the user has no entry. Canonical, so an
// empty home comes back as ".".
ByteString home_directory();

// XDG_CACHE_HOME unless it is unset or only white space; otherwise ".cache"
// in the home directory. Canonical.
ByteString cache_directory();

}
