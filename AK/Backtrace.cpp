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

namespace AK {

static std::atomic<SymbolDemangler> s_symbol_demangler;

SymbolDemangler symbol_demangler() { return s_symbol_demangler.load(std::memory_order_acquire); }

DemangledSymbol::~DemangledSymbol() { std::free(m_characters); }

DemangledSymbol::DemangledSymbol(DemangledSymbol&& other)
    : m_characters(exchange(other.m_characters, nullptr))
    , m_length(exchange(other.m_length, 0))
    , m_capacity(exchange(other.m_capacity, 0))
    , m_failed(exchange(other.m_failed, false))
{
}

DemangledSymbol& DemangledSymbol::operator=(DemangledSymbol&& other)
{
    if (this != &other) {
        std::free(m_characters);
        m_characters = exchange(other.m_characters, nullptr);
        m_length = exchange(other.m_length, 0);
        m_capacity = exchange(other.m_capacity, 0);
        m_failed = exchange(other.m_failed, false);
    }
    return *this;
}

void DemangledSymbol::append(StringView text)
{
    if (m_failed || text.is_empty())
        return;
    if (m_length + text.length() > m_capacity) {
        size_t new_capacity = (m_length + text.length()) * 2;
        auto* grown = static_cast<char*>(std::realloc(m_characters, new_capacity));
        if (!grown) {
            m_failed = true;
            return;
        }
        m_characters = grown;
        m_capacity = new_capacity;
    }
    std::memcpy(m_characters + m_length, text.characters_without_null_termination(), text.length());
    m_length += text.length();
}

static bool is_second_half_symbol(StringView symbol)
{
    return (symbol.length() >= 2 && symbol.starts_with("_R"sv))
        || (symbol.length() >= 3 && symbol.starts_with("__R"sv))
        || symbol.starts_with("R"sv);
}

bool try_demangle_symbol_into(StringView symbol, DemangledSymbol& result)
{
    if (symbol.is_empty() || !is_second_half_symbol(symbol))
        return false;
    auto demangler = symbol_demangler();
    if (!demangler)
        return false;

    size_t name_length = 0;
    while (name_length < symbol.length() && symbol[name_length] != ' ' && symbol[name_length] != '(')
        ++name_length;

    DemangledSymbol demangled;
    auto append = [](void* context, char const* text, size_t length) {
        static_cast<DemangledSymbol*>(context)->append({ text, length });
    };
    if (!demangler(symbol.characters_without_null_termination(), name_length, append, &demangled))
        return false;
    demangled.append(symbol.substring_view(name_length));
    if (demangled.failed())
        return false;
    result = move(demangled);
    return true;
}

DemangledSymbol demangle_symbol(StringView symbol)
{
    DemangledSymbol result;
    if (try_demangle_symbol_into(symbol, result))
        return result;

    DemangledSymbol copy;
    copy.append(symbol);
    copy.append("\0"sv);
    if (!copy.failed()) {
        int status = -1;
        char* demangled = abi::__cxa_demangle(copy.view().characters_without_null_termination(), nullptr, nullptr, &status);
        if (status == 0 && demangled) {
            result.append(StringView::from_c_string(demangled));
            std::free(demangled);
            if (!result.failed())
                return result;
            return {};
        }
        std::free(demangled);
    }
    result.append(symbol);
    return result;
}

namespace {

constexpr size_t max_captured_frames = 100;
constexpr size_t max_frame_records = 128;

struct Frame {
    u64 address { 0 };
    DemangledSymbol symbol;
    char const* file { nullptr };
    u32 line { 0 };
    bool is_inline { false };
};

struct Trace {
    uintptr_t program_counters[max_captured_frames];
    size_t program_counter_count { 0 };
    Frame frames[max_frame_records];
    size_t frame_count { 0 };
};

void ignore_backtrace_error(void*, char const*, int) { }

backtrace_state* backtrace_state_for_process()
{
    static backtrace_state* state = backtrace_create_state(nullptr, 1, ignore_backtrace_error, nullptr);
    return state;
}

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
        frame.symbol = demangle_symbol(StringView::from_c_string(function));
    return 0;
}

void symbolize_from_dynamic_symbols(Frame& frame)
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(frame.address), &info) == 0 || !info.dli_sname)
        return;
    frame.symbol = demangle_symbol(StringView::from_c_string(info.dli_sname));
}

void resolve_frames(Trace& trace)
{
    auto* state = backtrace_state_for_process();
    for (size_t i = 0; i < trace.program_counter_count && trace.frame_count < max_frame_records; ++i) {
        PhysicalFrameLookup lookup { &trace, trace.frame_count };
        uintptr_t program_counter = trace.program_counters[i];
        if (state)
            backtrace_pcinfo(state, program_counter, collect_frame_info, ignore_backtrace_error, &lookup);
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
    BacktraceFrameRecord records[max_frame_records];
    for (size_t i = 0; i < trace.frame_count; ++i) {
        auto const& frame = trace.frames[i];
        auto& record = records[i];
        record.address = frame.address;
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

NEVER_INLINE void dump_backtrace(int frames_to_skip)
{
    // A failure inside the backtrace machinery ends in another backtrace:
    // that one is skipped, so the failure paths cannot recurse.
    static thread_local bool t_in_backtrace;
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

extern "C" void ak_set_symbol_demangler(AK::SymbolDemangler demangler)
{
    AK::s_symbol_demangler.store(demangler, std::memory_order_release);
}
