/*
 * Turns the calling thread's stack into readable frames, and mangled symbols into names.
 * dump_backtrace() collects program counters through libbacktrace into a Trace, expands them into
 * physical and inlined frames, passes those to the crash frame hook and, unless
 * Detail::in_panic_backtrace() holds, prints them. Names go first to the demangler registered with
 * ak_set_symbol_demangler(), then to the C++ ABI's own. The crash path gathers symbol text in
 * fixed buffers inside the Trace, while demangle() and symbol_for_address() return strings.
 */
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <AK/Format.h>
#include <AK/PanicRecord.h>
#include <AK/StdLibExtras.h>
#include <AK/StringBuilder.h>
#include <atomic>
#include <backtrace.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace {

// The platform demangler's text for a NUL-terminated symbol, freed with this object.
class PlatformDemangling {
    AK_MAKE_NONCOPYABLE(PlatformDemangling);
    AK_MAKE_NONMOVABLE(PlatformDemangling);

public:
    explicit PlatformDemangling(char const* symbol)
    {
        int status = -1;
        // Given no buffer, __cxa_demangle() returns memory from malloc, hence std::free. A nonzero
        // status, as for a name that is not mangled, leaves m_text null, which is what succeeded()
        // tests.
        m_text = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
        if (status != 0) {
            std::free(m_text);
            m_text = nullptr;
        }
    }
    ~PlatformDemangling() { std::free(m_text); }

    bool succeeded() const { return m_text != nullptr; }
    StringView view() const { return StringView::from_c_string(m_text); }

private:
    char* m_text { nullptr };
};

}

namespace AK {

// Null until a demangler is registered. The release store and the acquire load pair up, so a
// thread that sees the pointer also sees what the registering thread wrote before it.
static std::atomic<SymbolDemangler> s_symbol_demangler;

SymbolDemangler symbol_demangler() { return s_symbol_demangler.load(std::memory_order_acquire); }

// The bare "R" also matches ordinary names such as "Render", so a match only means that the
// demangler is asked; it can still refuse by returning false.
static bool is_second_half_symbol(StringView symbol)
{
    return (symbol.length() >= 2 && symbol.starts_with("_R"sv))
        || (symbol.length() >= 3 && symbol.starts_with("__R"sv))
        || symbol.starts_with("R"sv);
}

// Hands the second half's demangling of symbol to append, followed by the
// text after the name; false when it has none, and anything appended by then
// is to be dropped.
static bool demangle_second_half(StringView symbol, DemangleAppend append, void* context)
{
    if (symbol.is_empty() || !is_second_half_symbol(symbol))
        return false;
    auto demangler = symbol_demangler();
    if (!demangler)
        return false;

    // The name ends at the first space or parenthesis. For "_Rabc (x)" the demangler gets the 5
    // characters "_Rabc", and " (x)" is appended unchanged.
    size_t name_length = 0;
    while (name_length < symbol.length() && symbol[name_length] != ' ' && symbol[name_length] != '(')
        ++name_length;
    if (!demangler(symbol.characters_without_null_termination(), name_length, append, context))
        return false;
    auto const suffix = symbol.substring_view(name_length);
    append(context, suffix.characters_without_null_termination(), suffix.length());
    return true;
}

Optional<ByteString> try_demangle_symbol(StringView symbol)
{
    StringBuilder builder;
    auto append = [](void* context, char const* text, size_t length) {
        if (length > 0)
            static_cast<StringBuilder*>(context)->append(text, length);
    };
    if (!demangle_second_half(symbol, append, &builder))
        return {};
    return builder.to_byte_string();
}

ByteString demangle(StringView symbol)
{
    if (auto demangled = try_demangle_symbol(symbol); demangled.has_value())
        return demangled.release_value();
    // A StringView need not end in NUL, which the platform demangler requires, so the symbol is
    // copied. The copy is also the answer when neither demangler accepts the name.
    ByteString nul_terminated { symbol };
    PlatformDemangling const platform { nul_terminated.characters() };
    if (platform.succeeded())
        return ByteString { platform.view() };
    return nul_terminated;
}

Optional<SymbolAndOffset> symbol_for_address(FlatPtr address)
{
    // dladdr() also succeeds for an address in a loaded object with no matching symbol, so the
    // name is tested too. A symbol at 0x1000 and an address of 0x1010 give offset 16.
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_sname)
        return {};
    return SymbolAndOffset { demangle(StringView::from_c_string(info.dli_sname)), address - reinterpret_cast<FlatPtr>(info.dli_saddr) };
}

namespace {

constexpr size_t max_captured_frames = 100;
// Larger than the number of program counters because inlining can turn one counter into several
// records. With 1024 characters in each record, a Trace takes more than 128 KiB.
constexpr size_t max_frame_records = 128;
constexpr size_t max_symbol_length = 1024;

// A frame's symbol text, kept in the trace itself: the crash path must work
// when the heap is what ran out. Longer text is cut.
class FrameSymbol {
public:
    void append(StringView text)
    {
        // With 1000 characters held and 100 offered, 24 are copied. A full buffer takes none, so
        // m_length stays within the array and the subtraction cannot wrap.
        size_t const count = min(text.length(), max_symbol_length - m_length);
        if (count > 0)
            std::memcpy(m_characters + m_length, text.characters_without_null_termination(), count);
        m_length += count;
    }
    void clear() { m_length = 0; }
    StringView view() const { return { m_characters, m_length }; }

private:
    // Only the first m_length characters hold text; the rest is left unset and there is no
    // terminator.
    char m_characters[max_symbol_length];
    size_t m_length { 0 };
};

// demangle() without the heap.
void demangle_into(FrameSymbol& result, char const* symbol)
{
    StringView const text = StringView::from_c_string(symbol);
    auto append = [](void* context, char const* piece, size_t length) {
        if (length > 0)
            static_cast<FrameSymbol*>(context)->append({ piece, length });
    };
    if (demangle_second_half(text, append, &result))
        return;
    // A demangler that gave up may have appended some pieces already. The platform's attempt does
    // allocate, and if that fails the mangled name is used.
    result.clear();
    PlatformDemangling const platform { symbol };
    result.append(platform.succeeded() ? platform.view() : text);
}

struct Frame {
    u64 address { 0 };
    FrameSymbol symbol;
    char const* file { nullptr };
    u32 line { 0 };
    bool is_inline { false };
};

// Filled in two steps: the unwinder stores program counters, then resolve_frames() expands them
// into frames, innermost call first. Entries at or past each count are not to be read.
struct Trace {
    uintptr_t program_counters[max_captured_frames];
    size_t program_counter_count { 0 };
    Frame frames[max_frame_records];
    size_t frame_count { 0 };
};

void ignore_backtrace_error(void*, char const*, int) { }

// Created once and shared, as libbacktrace offers no way to free a state. The argument 1 allows
// use from several threads at once. Creation can fail, so callers check for null.
backtrace_state* backtrace_state_for_process()
{
    static backtrace_state* state = backtrace_create_state(nullptr, 1, ignore_backtrace_error, nullptr);
    return state;
}

// Called by backtrace_simple() for each frame; a nonzero result ends the walk, so a deep stack
// keeps its 100 innermost frames.
int collect_program_counter(void* data, uintptr_t program_counter)
{
    auto& trace = *static_cast<Trace*>(data);
    if (trace.program_counter_count == max_captured_frames)
        return 1;
    // The unwinder marks the end of the stack with an all-ones address.
    if (program_counter == static_cast<uintptr_t>(-1))
        return 1;
    trace.program_counters[trace.program_counter_count++] = program_counter;
    return 0;
}

struct PhysicalFrameLookup {
    Trace* trace;
    size_t first_frame;
};

// Called by backtrace_pcinfo() for each inlined call at a program counter and then for the
// function that contains them. A nonzero result stops the lookup.
int collect_frame_info(void* data, uintptr_t program_counter, char const* file, int line, char const* function)
{
    auto& lookup = *static_cast<PhysicalFrameLookup*>(data);
    auto& trace = *lookup.trace;
    if (trace.frame_count == max_frame_records)
        return 1;
    // An empty lookup still yields one call; keep it as an unresolved frame.
    if (!file && !function && trace.frame_count > lookup.first_frame)
        return 0;
    auto& frame = trace.frames[trace.frame_count++];
    frame.address = program_counter;
    frame.file = file;
    frame.line = line > 0 ? static_cast<u32>(line) : 0;
    if (function)
        demangle_into(frame.symbol, function);
    return 0;
}

void symbolize_from_dynamic_symbols(Frame& frame)
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(frame.address), &info) == 0 || !info.dli_sname)
        return;
    demangle_into(frame.symbol, info.dli_sname);
}

void resolve_frames(Trace& trace)
{
    auto* state = backtrace_state_for_process();
    for (size_t i = 0; i < trace.program_counter_count && trace.frame_count < max_frame_records; ++i) {
        // Example: with 5 frames stored, a counter that expands to two inlined calls and their
        // caller adds records 5, 6 and 7. Records 5 and 6 become inline, and 7 is the physical
        // frame.
        PhysicalFrameLookup lookup { &trace, trace.frame_count };
        uintptr_t program_counter = trace.program_counters[i];
        if (state)
            backtrace_pcinfo(state, program_counter, collect_frame_info, ignore_backtrace_error, &lookup);
        // Covers a missing state or a failed lookup. Each counter thus owns at least one record,
        // without which the last entry taken below would belong to the previous counter.
        if (trace.frame_count == lookup.first_frame) {
            auto& frame = trace.frames[trace.frame_count++];
            frame.address = program_counter;
        }
        // The lookup reports inlined calls first; the last entry is the real frame.
        for (size_t frame = lookup.first_frame; frame + 1 < trace.frame_count; ++frame)
            trace.frames[frame].is_inline = true;
        auto& physical = trace.frames[trace.frame_count - 1];
        if (physical.symbol.view().is_empty())
            symbolize_from_dynamic_symbols(physical);
    }
}

void hand_frames_to_hook(Trace const& trace)
{
    auto hook = crash_frame_hook();
    if (!hook)
        return;
    // The symbol views point into the Trace, which dump_backtrace() deletes after the hook
    // returns, and the records are on this stack, so a hook must copy what it wants to keep.
    BacktraceFrameRecord records[max_frame_records];
    for (size_t i = 0; i < trace.frame_count; ++i) {
        auto const& frame = trace.frames[i];
        auto& record = records[i];
        record.address = frame.address;
        // An inlined call has no frame of its own, so it reports the address of the next physical
        // frame: in the example of records 5 to 7, both 5 and 6 carry the address of 7.
        if (frame.is_inline) {
            record.address = 0;
            for (size_t next = i + 1; next < trace.frame_count; ++next) {
                if (!trace.frames[next].is_inline) {
                    record.address = trace.frames[next].address;
                    break;
                }
            }
        }
        record.symbol = frame.symbol.view();
        record.file = StringView::from_c_string(frame.file);
        record.line = frame.line;
        record.column = 0;
        record.is_inline = frame.is_inline;
    }
    hook(records, trace.frame_count);
}

struct BacktraceFormatter {
    bool source_snippets { false };
};

BacktraceFormatter const& process_formatter()
{
    // Read once, at the first trace formatted; later changes to the environment have no effect. An
    // unset or empty variable leaves snippets off.
    static BacktraceFormatter const formatter = [] {
        char const* setting = std::getenv("TARNWICK_BACKTRACE_SNIPPETS");
        return BacktraceFormatter { setting && *setting };
    }();
    return formatter;
}

template<typename... Parameters>
ErrorOr<void> try_append_formatted(StringBuilder& text, StringView fmtstr, Parameters const&... parameters)
{
    VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
    return vformat(text, fmtstr, variadic_format_params);
}

ErrorOr<void> append_snippet_lines(StringBuilder& text, FILE* file, u32 line)
{
    u32 const first_line = line > 2 ? line - 2 : 1;
    u32 const last_line = line + 2;
    char buffer[512];
    u32 current_line = 1;
    while (current_line <= last_line && std::fgets(buffer, sizeof(buffer), file)) {
        size_t length = std::strlen(buffer);
        // A line longer than 511 characters arrives in several pieces. The number advances only at
        // a newline, so such pieces are printed as rows with the same line number.
        bool const line_complete = length > 0 && buffer[length - 1] == '\n';
        if (current_line >= first_line) {
            StringView const marker = current_line == line ? "    > "sv : "      "sv;
            TRY(try_append_formatted(text, "\n{}{} | {}"sv, marker, current_line, StringView { buffer, line_complete ? length - 1 : length }));
        }
        if (line_complete)
            ++current_line;
    }
    return {};
}

ErrorOr<void> append_source_snippet(StringBuilder& text, char const* path, u32 line)
{
    FILE* file = std::fopen(path, "re");
    if (!file)
        return {};
    // The result is held rather than passed to TRY so that the file is closed on failure too. A
    // source file that cannot be opened just means no snippet.
    auto result = append_snippet_lines(text, file, line);
    std::fclose(file);
    return result;
}

ErrorOr<void> format_trace(StringBuilder& text, Trace const& trace)
{
    auto const& formatter = process_formatter();
    bool const colour = isatty(STDERR_FILENO) == 1;
    TRY(text.try_append("Stack trace (most recent call first):"sv));
    for (size_t i = 0; i < trace.frame_count; ++i) {
        auto const& frame = trace.frames[i];
        StringView const symbol = frame.symbol.view().is_empty() ? "??"sv : frame.symbol.view();
        if (frame.is_inline)
            TRY(try_append_formatted(text, "\n#{} (inlined)          in "sv, i));
        else
            TRY(try_append_formatted(text, "\n#{} 0x{:016x} in "sv, i, frame.address));
        TRY(try_append_formatted(text, colour ? "\033[33m{}\033[0m"sv : "{}"sv, symbol));
        if (frame.file)
            TRY(try_append_formatted(text, " at {}:{}"sv, frame.file, frame.line));
        if (formatter.source_snippets && frame.file && frame.line > 0)
            TRY(append_source_snippet(text, frame.file, frame.line));
    }
    return {};
}

void print_trace(Trace const& trace)
{
    // Formatting may fail when memory is short; the trap still follows.
    StringBuilder text;
    // The whole text is built before anything is printed, so a failure prints no trace at all
    // instead of a partial one.
    if (format_trace(text, trace).is_error())
        return;
    warnln("{}", text.string_view());
}

// Trace is large; keep it off the (possibly small) stack of a failing thread.
Trace* allocate_trace()
{
    return new (std::nothrow) Trace;
}

}

NEVER_INLINE static void capture(Trace& trace, int frames_to_skip)
{
    auto* state = backtrace_state_for_process();
    if (state)
        backtrace_simple(state, frames_to_skip, collect_program_counter, ignore_backtrace_error, &trace);
    resolve_frames(trace);
}

// This function and capture() must stay real frames for the skip count to hold. ak_trap() passes 3
// and capture() is told 4, which drops capture(), dump_backtrace(), ak_trap() and
// ak_verification_failed(), so a failed VERIFY is traced from the function that contains it.
NEVER_INLINE void dump_backtrace(int frames_to_skip)
{
    // A failure inside the backtrace machinery ends in another backtrace:
    // that one is skipped, so the failure paths cannot recurse.
    static thread_local bool t_in_backtrace;
    // The flag is per thread, so threads can dump at the same time. Every return after this point
    // must reset it, or the thread would never print a backtrace again.
    if (exchange(t_in_backtrace, true))
        return;
    Trace* trace = allocate_trace();
    if (!trace) {
        t_in_backtrace = false;
        return;
    }
    // Frame 0 of the capture below is this function; capture() is one more.
    capture(*trace, frames_to_skip + 1);
    hand_frames_to_hook(*trace);
    if (!Detail::in_panic_backtrace())
        print_trace(*trace);
    delete trace;
    t_in_backtrace = false;
}

}

// Passing null turns the registered demangler off again; symbols then go to the platform's.
extern "C" void ak_set_symbol_demangler(AK::SymbolDemangler demangler)
{
    AK::s_symbol_demangler.store(demangler, std::memory_order_release);
}
