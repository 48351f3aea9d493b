#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/OwnPtr.h>
#include <AK/Platform.h>
#include <AK/RefPtr.h>
#include <AK/StringView.h>

namespace AK {
class JsonObject;
}

namespace Core {

class File;
class Timer;

// Writes a process's memory figures as JSON lines, one sample every 100 ms,
// into "<directory>/<process name>.<pid>.jsonl". Lives on the thread that
// created it, which must have an event loop while sampling.
class StatsLog {
    AK_MAKE_NONCOPYABLE(StatsLog);
    AK_MAKE_NONMOVABLE(StatsLog);

public:
    static constexpr char const* OPTION_NAME = "stats-log-dir";
    static constexpr char const* OPTION_VALUE_NAME = "directory";
    static constexpr char const* OPTION_HELP = "Directory for process statistics logs";

    using ExtraValues = Function<void(AK::JsonObject&)>;

    // No log (and no error) for an empty directory. The directory must be
    // absolute; it is created with its missing parents. One log per thread.
    static ErrorOr<OwnPtr<StatsLog>> try_create(StringView directory, StringView process_name);
    ~StatsLog();

    // Writes the first sample at once and then every 100 ms; extra_values
    // may add the caller's own figures to each sample. Called once.
    void start_sampling(ExtraValues extra_values);

    // A write that fails ends the thread's event loop with exit code 1.
    void write_sample();

    ByteString const& path() const { return m_path; }

private:
    StatsLog(ByteString directory, ByteString path, ByteString process_name, NonnullOwnPtr<File>, OwnPtr<File> process_memory);

    AK::JsonObject memory_values();

    ByteString m_directory;
    ByteString m_path;
    ByteString m_process_name;
    NonnullOwnPtr<File> m_file;
    RefPtr<Timer> m_timer;
    ExtraValues m_extra_values;
    // The process's memory counters, read when mimalloc serves malloc.
    OwnPtr<File> m_process_memory;
};

}
