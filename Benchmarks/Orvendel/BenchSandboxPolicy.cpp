#include <AK/Try.h>
#include <LibSandbox/ProcessPreparation.h>
#include <Services/Orvendel/SandboxPolicy.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// What a system call costs under the video decoding service's seccomp filter,
// against the same call without one. A filter cannot be removed, so each batch
// of calls runs in a forked child that reports its time through a pipe.

namespace {

constexpr int CALLS_PER_BATCH = 100000;

enum class Call {
    // Allowed whatever its arguments, so the kernel keeps the verdict by
    // number and does not run the program at all.
    FutexWake,
    // Allowed by command: the program runs to the descriptor group's rules.
    FcntlGetDescriptorFlags,
    // Allowed by protection: the program runs on to the memory group.
    MprotectReadWrite,
};

int s_futex_word;

bool make_calls(Call call)
{
    int const descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    void* const page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (descriptor < 0 || page == MAP_FAILED)
        return false;
    for (int i = 0; i < CALLS_PER_BATCH; ++i) {
        switch (call) {
        case Call::FutexWake:
            ::syscall(SYS_futex, &s_futex_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
            break;
        case Call::FcntlGetDescriptorFlags:
            (void)::fcntl(descriptor, F_GETFD);
            break;
        case Call::MprotectReadWrite:
            (void)::mprotect(page, 4096, PROT_READ | PROT_WRITE);
            break;
        }
    }
    return true;
}

// The average duration of one call of a batch, in seconds, measured in a
// child.
double time_call_in_child(Call call, bool filtered)
{
    int ends[2];
    if (::pipe(ends) != 0)
        std::abort();
    pid_t const pid = ::fork();
    if (pid == 0) {
        if (filtered) {
            MUST(Sandbox::set_no_new_privileges());
            MUST(apply_decoder_syscall_policy());
        }
        auto const start = std::chrono::steady_clock::now();
        if (!make_calls(call))
            ::_exit(1);
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / CALLS_PER_BATCH;
        (void)!::write(ends[1], &seconds, sizeof(seconds));
        ::_exit(0);
    }
    ::close(ends[1]);
    double seconds = -1;
    bool const reported = ::read(ends[0], &seconds, sizeof(seconds)) == sizeof(seconds);
    ::close(ends[0]);
    ::waitpid(pid, nullptr, 0);
    return reported ? seconds : -1;
}

void system_call(benchmark::State& state, Call call, bool filtered)
{
    for (auto _ : state) {
        double const seconds = time_call_in_child(call, filtered);
        if (seconds < 0) {
            state.SkipWithError("the child did not report its time");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

}

BENCHMARK_CAPTURE(system_call, futex_wake_unfiltered, Call::FutexWake, false)->UseManualTime()->Iterations(15)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(system_call, futex_wake_filtered, Call::FutexWake, true)->UseManualTime()->Iterations(15)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(system_call, fcntl_getfd_unfiltered, Call::FcntlGetDescriptorFlags, false)->UseManualTime()->Iterations(15)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(system_call, fcntl_getfd_filtered, Call::FcntlGetDescriptorFlags, true)->UseManualTime()->Iterations(15)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(system_call, mprotect_unfiltered, Call::MprotectReadWrite, false)->UseManualTime()->Iterations(15)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(system_call, mprotect_filtered, Call::MprotectReadWrite, true)->UseManualTime()->Iterations(15)->Unit(benchmark::kNanosecond);
