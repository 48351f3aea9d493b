#include <Services/LibraryHooks.h>

// Right after the ICU data is mapped and before the libraries' own
// initialisers, which then find their links in place.
[[gnu::constructor(102)]] static void install_library_hooks_at_start_up() { install_library_hooks(); }
