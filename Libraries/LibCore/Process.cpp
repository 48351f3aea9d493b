/*
 * Detects a tracer by scanning the process status text until the TracerPid line decides, and can
 * repeat that check until a debugger appears. The status file is opened afresh for each check, so
 * each poll sees the current state.
 */
#include <AK/Format.h>
#include <AK/StringUtils.h>
#include <AK/Try.h>
#include <AK/Vector.h>
#include <LibCore/File.h>
#include <LibCore/InputBufferedSeekable.h>
#include <LibCore/Process.h>
#include <cerrno>
#include <unistd.h>

namespace Core::Process {

static constexpr size_t STATUS_BUFFER_BYTES = 16384;
static constexpr size_t STATUS_LINE_BYTES = 4096;
static constexpr useconds_t DEBUGGER_POLL_MICROSECONDS = 100'000;

// The decision of a "TracerPid" line, or nothing for any other line.
static Optional<bool> tracer_attached_according_to(StringView line)
{
    auto parts = line.split_view(':');
    if (parts.size() < 2 || parts[0] != "TracerPid"sv)
        return {};
    // For "TracerPid:\t0" the second part is "\t0"; trimming leaves "0" and the result is false,
    // while "\t4711" gives true.
    auto tracer = AK::StringUtils::parse_uint<u32>(parts[1].trim(" \n\t\v\f\r"sv), AK::TrimWhitespace::No);
    // A value that is not a number cannot say "no tracer".
    return !tracer.has_value() || tracer.value() != 0;
}

ErrorOr<bool> is_being_debugged()
{
    auto file = TRY(File::open("/proc/self/status"sv, File::OpenMode::Read));
    auto status = TRY(InputBufferedSeekable<File>::create(move(file), STATUS_BUFFER_BYTES));
    u8 line_buffer[STATUS_LINE_BYTES];
    while (TRY(status->can_read_line())) {
        auto line = TRY(status->read_line({line_buffer, sizeof(line_buffer)}));
        if (auto attached = tracer_attached_according_to(StringView{line.data(), line.size()}); attached.has_value())
            return attached.value();
    }
    // Reached when no line was a TracerPid line, which counts as not being debugged.
    return false;
}

void wait_for_debugger()
{
    bool announced = false;
    while (true) {
        auto attached = is_being_debugged();
        if (attached.is_error()) {
            dbgln("Cannot wait for debugger: {}. Continuing.", attached.error());
            return;
        }
        if (attached.value())
            return;
        // One announcement covers the whole wait instead of one for each 100 ms poll.
        if (!announced) {
            dbgln("Process {} with pid {} is sleeping, waiting for debugger.", program_invocation_name, getpid());
            announced = true;
        }
        usleep(DEBUGGER_POLL_MICROSECONDS);
    }
}

}
