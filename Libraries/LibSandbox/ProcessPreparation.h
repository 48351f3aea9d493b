#pragma once

#include <AK/ErrorOr.h>

namespace Sandbox {

// Forbids gaining privileges through exec for good; Landlock refuses to
// restrict a process that could still gain them.
ErrorOr<void> set_no_new_privileges();

// Keeps the system allocator at a few arenas, so that memory use stays
// bounded however many decoding threads the process runs.
ErrorOr<void> limit_allocator_arenas();

}
