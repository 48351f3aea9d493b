/*
 * Samples memory figures on a timer and appends each sample as one JSON line to a log file.
 * try_create prepares the directory, the log and, when mimalloc serves malloc, the process's
 * memory counters. start_sampling then drives write_sample, which gathers the figures, lets the
 * caller add its own and writes the line. A thread-local pointer, set on creation and cleared on
 * destruction, enforces one log per thread, so a log must be destroyed on the thread that made it.
 */
#include <AK/Format.h>
#include <AK/JsonObject.h>
#include <AK/JsonValue.h>
#include <AK/LexicalPath.h>
#include <AK/StringBuilder.h>
#include <AK/StringUtils.h>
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
#include <unistd.h>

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
    // The check looks at the opened descriptor and not at the path, so it describes the very file
    // that will be written. Opening nonblocking lets it get this far without waiting, for instance
    // when the path names a FIFO.
    auto status = TRY(System::fstat(file.value()->fd()));
    if (!S_ISREG(status.st_mode)) {
        warnln("Stats log '{}' is not a regular file", path);
        return Error::from_string_literal("Stats log must be a regular file"sv);
    }
    return file.release_value();
}

// Debian's shared mimalloc replaces malloc, which leaves the C library's own
// heap empty and its figures at 0. The malloc figures then describe mimalloc.
static bool malloc_is_served_by_mimalloc()
{
    // The answer holds for the whole process, so one probe on first use is enough. A failed
    // allocation counts as no.
    static bool const served = [] {
        void* probe = malloc(1);
        bool const in_mimalloc = probe && mi_is_in_heap_region(probe);
        free(probe);
        return in_mimalloc;
    }();
    return served;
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
    // Opened now: a sandbox restricts the file system after start-up.
    OwnPtr<File> process_memory;
    if (malloc_is_served_by_mimalloc())
        process_memory = TRY(File::open("/proc/self/statm"sv, File::OpenMode::Read));

    // The constructor is private, so the object is made with new here and adopted below; the
    // nothrow form turns a lack of memory into an error value.
    auto* log = new (std::nothrow) StatsLog(ByteString{directory}, path, ByteString{process_name}, move(file), move(process_memory));
    if (!log)
        return Error::from_errno(ENOMEM);
    // Set after the last step that can fail, so a failed creation leaves the pointer null and the
    // thread may try again.
    s_instance = log;
    warnln("Stats log: {}", path);
    return adopt_own(*log);
}

StatsLog::StatsLog(ByteString directory, ByteString path, ByteString process_name, NonnullOwnPtr<File> file, OwnPtr<File> process_memory)
    : m_directory(move(directory))
    , m_path(move(path))
    , m_process_name(move(process_name))
    , m_file(move(file))
    , m_process_memory(move(process_memory))
{
}

StatsLog::~StatsLog()
{
    // The timer's callback holds a bare pointer to this object and must not fire once it is gone.
    // There is no timer if sampling never started.
    if (m_timer && m_timer->is_active())
        m_timer->stop();
    s_instance = nullptr;
}

void StatsLog::start_sampling(ExtraValues extra_values)
{
    VERIFY(!m_timer);
    // Stored before the first sample below, which already calls it.
    m_extra_values = move(extra_values);
    m_timer = Timer::create(Duration::from_milliseconds(SAMPLE_INTERVAL_MS), [this] { write_sample(); });
    m_timer->start();
    // The timer first fires after a full interval, so the sample at time zero is written directly.
    write_sample();
}

// The resident anonymous bytes of the process (resident minus file-backed
// and shared pages), or nothing when the counters cannot be read.
static Optional<u64> resident_anonymous_bytes(File& statm)
{
    char text[128];
    // The file stays open between samples; reading it again from the start makes the kernel
    // produce current counters.
    if (statm.seek(0, SeekMode::FromStart).is_error())
        return {};
    auto read = statm.read_some({reinterpret_cast<u8*>(text), sizeof(text)});
    if (read.is_error())
        return {};
    // The leading fields are total, resident and shared pages. "5000 1200 300" with pages of 4096
    // bytes gives (1200 - 300) * 4096 = 3686400 bytes.
    auto fields = StringView{text, read.value().size()}.split_view(' ');
    if (fields.size() < 3)
        return {};
    auto resident_pages = AK::StringUtils::parse_uint<u64>(fields[1]);
    auto shared_pages = AK::StringUtils::parse_uint<u64>(fields[2]);
    // The subtraction below is unsigned: more shared than resident pages would wrap around to a
    // huge figure.
    if (!resident_pages.has_value() || !shared_pages.has_value() || shared_pages.value() > resident_pages.value())
        return {};
    static u64 const page_size = static_cast<u64>(sysconf(_SC_PAGESIZE));
    return (resident_pages.value() - shared_pages.value()) * page_size;
}

JsonObject StatsLog::memory_values()
{
    size_t current_rss = 0;
    size_t peak_rss = 0;
    size_t current_commit = 0;
    size_t peak_commit = 0;
    // The null arguments skip the times and the page fault count, which the log does not use.
    mi_process_info(nullptr, nullptr, nullptr, &current_rss, &peak_rss, &current_commit, &peak_commit, nullptr);

    // The C library's heap, or, when mimalloc serves malloc, mimalloc's
    // committed bytes as the arena and the anonymous memory the process
    // has touched as allocated; mimalloc keeps no count of blocks mapped on
    // their own.
    u64 arena = 0;
    u64 allocated = 0;
    u64 free_bytes = 0;
    u64 mapped = 0;
    if (m_process_memory) {
        arena = current_commit;
        // Counters that cannot be read give 0 here, and the whole arena then shows as free.
        allocated = resident_anonymous_bytes(*m_process_memory).value_or(0);
        // Anonymous memory also includes pages from outside mimalloc, such as stacks, so it can
        // exceed the committed bytes. An arena of 10 MiB with 7 MiB allocated leaves 3 MiB free;
        // with 12 MiB allocated it is 0 and does not wrap.
        free_bytes = arena > allocated ? arena - allocated : 0;
    } else {
        auto const heap = mallinfo2();
        arena = heap.arena;
        allocated = heap.uordblks;
        free_bytes = heap.fordblks;
        // Blocks mapped on their own are not part of the arena, so they are reported apart.
        mapped = heap.hblkhd;
    }

    JsonObject values;
    values.set("mimalloc.current_rss_bytes"sv, static_cast<u64>(current_rss));
    values.set("mimalloc.peak_rss_bytes"sv, static_cast<u64>(peak_rss));
    values.set("mimalloc.current_commit_bytes"sv, static_cast<u64>(current_commit));
    values.set("mimalloc.peak_commit_bytes"sv, static_cast<u64>(peak_commit));
    values.set("malloc.arena_bytes"sv, arena);
    values.set("malloc.allocated_bytes"sv, allocated);
    values.set("malloc.free_bytes"sv, free_bytes);
    values.set("malloc.mmap_bytes"sv, mapped);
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
    // Monotonic time keeps the distances between samples right when the wall clock is changed, but
    // it is not a date.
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
        // An interrupted write took no bytes, so the same ones are tried again.
        if (written.is_error() && written.error().is_errno() && written.error().code() == EINTR)
            continue;
        if (written.is_error()) {
            warnln("Could not write stats log '{}': {}", m_path, written.error());
            // quit asks the loop to end, and the return gives up on this sample, of which a first
            // part may already be in the file.
            EventLoop::current().quit(1);
            return;
        }
        // A write may take only part of the line: of 300 bytes with 200 written, the next round
        // sends the last 100.
        remaining = remaining.slice(written.value());
    }
}

}
