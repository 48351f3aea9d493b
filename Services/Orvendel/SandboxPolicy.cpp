/*
 * Builds and applies the two halves of the decoding service's sandbox. For the file system,
 * decoder_path_rules collects the paths, and apply_decoder_file_system_policy puts them in force
 * after two preparing steps. For system calls, decoder_syscall_program assembles the filter and
 * apply_decoder_syscall_policy installs it. The file-system half goes first.
 */
#include "SandboxPolicy.h"
#include <AK/ByteString.h>
#include <AK/LexicalPath.h>
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibSandbox/FileSystemRestriction.h>
#include <LibSandbox/GpuDriverPaths.h>
#include <LibSandbox/ProcessPreparation.h>
#include <LibSandbox/SeccompFilter.h>

using Sandbox::PathAccess;

ErrorOr<Vector<Sandbox::PathRule>> decoder_path_rules(bool allow_gpu_driver_paths)
{
    auto executable_path = TRY(Core::System::current_executable_path());
    // The installation the executable belongs to: /opt/x for /opt/x/bin/program.
    auto prefix = LexicalPath::dirname(LexicalPath::dirname(executable_path));

    Vector<Sandbox::PathRule> rules;
    TRY(Sandbox::add_path_rule(rules, executable_path, PathAccess::Read));
    // For /opt/x/bin/program this is /opt/x/lib.
    TRY(Sandbox::add_path_rule(rules, LexicalPath::canonicalized_path(ByteString::formatted("{}/lib", prefix)), PathAccess::Read));
    TRY(Sandbox::add_loaded_library_directories(rules, prefix));
    TRY(Sandbox::add_path_rule(rules, "/proc/self"sv, PathAccess::Read));
    if (allow_gpu_driver_paths)
        TRY(Sandbox::add_gpu_driver_paths(rules));
    return rules;
}

ErrorOr<void> apply_decoder_file_system_policy(bool allow_gpu_driver_paths)
{
    // Linux lets an unprivileged process install a seccomp filter only once this is set, so the
    // system-call half relies on it too.
    TRY(Sandbox::set_no_new_privileges());
    TRY(Sandbox::limit_allocator_arenas());
    // An error here returns before file access is restricted, but the privilege setting above
    // stays in force.
    auto rules = TRY(decoder_path_rules(allow_gpu_driver_paths));
    return Sandbox::restrict_file_system(rules.data(), rules.size());
}

Sandbox::SeccompProgram decoder_syscall_program()
{
    auto program = Sandbox::SeccompProgram::create_empty();
    // The prologue goes in ahead of the groups because a filter runs from its first instruction.
    for (auto instruction : Sandbox::SeccompProgram::PROLOGUE)
        program.append(instruction);
    program.allow_read_only_open();
    program.allow_file_metadata();
    program.allow_descriptor_io();
    program.allow_socket_io();
    program.allow_unix_socketpair();
    program.allow_basic_process();
    program.allow_file_writes();
    program.allow_gpu_driver_calls();
    // Executable mappings, even writable ones, for the GPU drivers' shader
    // compilers; part of the program whether or not a GPU is in use.
    program.allow_executable_mappings();
    program.allow_writable_executable_mappings();
    return program;
}

ErrorOr<void> apply_decoder_syscall_policy()
{
    auto program = decoder_syscall_program();
    return Sandbox::install_seccomp_filter(program);
}
