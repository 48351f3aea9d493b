#include <AK/Format.h>
#include <AK/JsonObject.h>
#include <AK/JsonValue.h>
#include <AK/LexicalPath.h>
#include <AK/StringBuilder.h>
#include <AK/Time.h>
#include <AK/Try.h>
#include <LibCore/Directory.h>
#include <LibCore/EventLoop.h>
#include <LibCore/File.h>
#include <LibCore/StatsLog.h>
#include <LibCore/System.h>
#include <LibCore/Timer.h>
#include <cerrno>
#include <malloc.h>
#include <mimalloc.h>
#include <new>

namespace Core {

static constexpr i64 SAMPLE_INTERVAL_MS = 100;

static thread_local StatsLog* s_instance;

static ErrorOr<NonnullOwnPtr<File>> open_log_file(ByteString const& path)
{
    // Appending keeps the samples of an earlier process with the same id;
    // refusing a symbolic link keeps the log from being redirected.
    auto file = File::open(path, File::OpenMode::Write | File::OpenMode::Append | File::OpenMode::Nonblocking | File::OpenMode::NoFollow, 0600);
    if (file.is_error()) {
        warnln("Could not open stats log '{}': {}", path, file.error());
        return file.release_error();
    }
    auto status = TRY(System::fstat(file.value()->fd()));
    if (!S_ISREG(status.st_mode)) {
        warnln("Stats log '{}' is not a regular file", path);
        return Error::from_string_literal("Stats log must be a regular file"sv);
    }
    return file.release_value();
}

ErrorOr<OwnPtr<StatsLog>> StatsLog::try_create(StringView directory, StringView process_name)
{
    if (directory.is_empty())
        return OwnPtr<StatsLog>{};
    LexicalPath const canonical_directory{ByteString{directory}};
    if (!canonical_directory.string().starts_with("/"sv))
        return Error::from_string_literal("--stats-log-dir must be an absolute path"sv);
    VERIFY(!s_instance);

    if (auto created = Directory::ensure_directory(canonical_directory, 0755); created.is_error()) {
        warnln("Could not create stats log directory '{}': {}", directory, created.error());
        return created.release_error();
    }
    auto path = ByteString::formatted("{}/{}.{}.jsonl", canonical_directory.string(), process_name, System::getpid());
    auto file = TRY(open_log_file(path));

    auto* log = new (std::nothrow) StatsLog(ByteString{directory}, path, ByteString{process_name}, move(file));
    if (!log)
        return Error::from_errno(ENOMEM);
    s_instance = log;
    warnln("Stats log: {}", path);
    return adopt_own(*log);
}

StatsLog::StatsLog(ByteString directory, ByteString path, ByteString process_name, NonnullOwnPtr<File> file)
    : m_directory(move(directory))
    , m_path(move(path))
    , m_process_name(move(process_name))
    , m_file(move(file))
{
}

StatsLog::~StatsLog()
{
    if (m_timer && m_timer->is_active())
        m_timer->stop();
    s_instance = nullptr;
}

void StatsLog::start_sampling(ExtraValues extra_values)
{
    VERIFY(!m_timer);
    m_extra_values = move(extra_values);
    m_timer = Timer::create(Duration::from_milliseconds(SAMPLE_INTERVAL_MS), [this] { write_sample(); });
    m_timer->start();
    write_sample();
}

static JsonObject memory_values()
{
    size_t current_rss = 0;
    size_t peak_rss = 0;
    size_t current_commit = 0;
    size_t peak_commit = 0;
    mi_process_info(nullptr, nullptr, nullptr, &current_rss, &peak_rss, &current_commit, &peak_commit, nullptr);
    auto const heap = mallinfo2();

    JsonObject values;
    values.set("mimalloc.current_rss_bytes"sv, static_cast<u64>(current_rss));
    values.set("mimalloc.peak_rss_bytes"sv, static_cast<u64>(peak_rss));
    values.set("mimalloc.current_commit_bytes"sv, static_cast<u64>(current_commit));
    values.set("mimalloc.peak_commit_bytes"sv, static_cast<u64>(peak_commit));
    values.set("malloc.arena_bytes"sv, static_cast<u64>(heap.arena));
    values.set("malloc.allocated_bytes"sv, static_cast<u64>(heap.uordblks));
    values.set("malloc.free_bytes"sv, static_cast<u64>(heap.fordblks));
    values.set("malloc.mmap_bytes"sv, static_cast<u64>(heap.hblkhd));
    return values;
}

void StatsLog::write_sample()
{
    auto values = memory_values();
    if (m_extra_values)
        m_extra_values(values);

    JsonObject sample;
    sample.set("type"sv, "sample"sv);
    sample.set("values"sv, move(values));
    sample.set("time_ns"sv, MonotonicTime::now().nanoseconds());
    sample.set("process"sv, m_process_name.view());
    sample.set("pid"sv, static_cast<i64>(System::getpid()));
    StringBuilder line;
    sample.serialize(line);
    line.append('\n');

    auto const text = line.string_view();
    ReadonlyBytes remaining{text.bytes(), text.length()};
    while (!remaining.is_empty()) {
        auto written = m_file->write_some(remaining);
        if (written.is_error() && written.error().is_errno() && written.error().code() == EINTR)
            continue;
        if (written.is_error()) {
            warnln("Could not write stats log '{}': {}", m_path, written.error());
            EventLoop::current().quit(1);
            return;
        }
        remaining = remaining.slice(written.value());
    }
}

}
