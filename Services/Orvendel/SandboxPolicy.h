#pragma once

#include <AK/ErrorOr.h>
#include <AK/Vector.h>
#include <LibSandbox/PathRule.h>
#include <LibSandbox/SeccompProgram.h>

// The video decoding service sandboxes itself in two halves. Both are one-way:
// once in force, a restriction stays for the life of the process.

// Forbids gaining privileges, keeps the allocator to a few arenas and
// restricts file access to the service's own files, the libraries it loaded,
// "/proc/self" and, only with an accepted GPU identity, the GPU driver's
// paths. Must run while the process has a single thread.
ErrorOr<void> apply_decoder_file_system_policy(bool allow_gpu_driver_paths);

// Installs the service's system-call filter on every thread. Runs late in
// start-up, once the GPU device is open and the decoders are registered.
ErrorOr<void> apply_decoder_syscall_policy();

// The halves' contents: the path rules in the order they are added, and the
// program before installation adds its closing rules. The groups never depend
// on the GPU identity, the decoders or any option.
ErrorOr<Vector<Sandbox::PathRule>> decoder_path_rules(bool allow_gpu_driver_paths);
Sandbox::SeccompProgram decoder_syscall_program();
