/*
 * Records a crash of this process into a file of fixed layout: a header with signal and message,
 * frame records at computed offsets, and a frame count. CrashReportData::install gathers
 * beforehand what a handler needs, such as the module table and an open view of the process's
 * memory, and then sets the signal handlers and two hooks. In a crash the hooks may store message
 * and frames first; write_report then completes the file and ends the process with the signal.
 * Atomic states settle which thread's message and frames are kept.
 */
#include <AK/Atomic.h>
#include <AK/PanicFFI.h>
#include <AK/StdLibExtras.h>
#include <AK/Try.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/CrashReportDataLayout.h>
#include <LibCore/CrashReportDataText.h>
#include <LibCore/System.h>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

namespace Core {

using namespace CrashReportLayout;

namespace {

    // The tables and buffers have fixed sizes and static storage, so a handler running in a broken
    // process does not have to allocate.
    constexpr size_t MAX_MODULES = 2048;
    constexpr size_t ALTERNATE_STACK_BYTES = 64 * 1024;
    // This buffer lives on the handler's stack, so it must stay well below ALTERNATE_STACK_BYTES.
    // 8192 bytes are 1024 stack words.
    constexpr size_t STACK_SCAN_BYTES = 8192;
    // A saved frame pointer further up than this is not a frame of this stack.
    constexpr u64 MAX_FRAME_STEP = 8 * 1024 * 1024;
    // The signals routed to signal_handler. SIGSYS is not among them; write_report_for_message
    // reports under that number.
    constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP};

    // One loaded program or library. The range from start up to but excluding end spans its
    // executable segments, load_base is what turns an address into a module offset, and a
    // build_id_length of 0 means no build id was found.
    struct Module {
        u64 start;
        u64 end;
        u64 load_base;
        u8 build_id[MAX_BUILD_ID_BYTES];
        u32 build_id_length;
    };

    // Moves forward only. While it is RecordingMessage the saved message may be half written and
    // must not be read.
    enum MessageState : u32 {
        NoMessage = 0,
        RecordingMessage = 1,
        MessageSaved = 2,
    };

    // FramesWritten is final. PanicFramesWritten is provisional: another hook may overwrite those
    // frames, or decide_frames may claim them. A failed write returns the state to FramesIdle.
    enum FrameState : u32 {
        FramesIdle = 0,
        HookWritingFrames = 1,
        FramesWritten = 2,
        PanicFramesWritten = 3,
    };

    // Written by install() before the handlers exist, only read afterwards.
    int s_report_fd = -1;
    int s_memory_fd = -1;
    Module s_modules[MAX_MODULES];
    size_t s_module_count;
    u8 s_main_build_id[MAX_BUILD_ID_BYTES];
    u32 s_main_build_id_length;
    alignas(16) u8 s_alternate_stack[ALTERNATE_STACK_BYTES];

    Atomic<bool> s_report_written;
    Atomic<u32> s_message_state;
    MessageRecord s_saved_message;
    Atomic<u32> s_frame_state;
    Atomic<u32> s_recorded_frame_count;
    // Numbers each set of panic frames, and t_frame_generation keeps the number of the thread's
    // own latest set. If thread A writes set 1 and thread B then overwrites it with set 2, A finds
    // 2 instead of 1 and knows the frames are not its own.
    Atomic<u32> s_frame_generation;

    thread_local bool t_recorded_message;
    thread_local bool t_in_frame_hook;
    thread_local u32 t_frame_generation;

    Module const* module_containing(u64 address)
    {
        for (size_t i = 0; i < s_module_count; ++i) {
            if (s_modules[i].start <= address && address < s_modules[i].end)
                return &s_modules[i];
        }
        return nullptr;
    }

    bool is_panicking()
    {
        return ak_current_panic_message() != nullptr;
    }

    // Interrupted writes are retried and partial ones continue; anything else
    // abandons the record.
    bool write_at(void const* data, size_t size, u64 offset)
    {
        auto const* bytes = static_cast<u8 const*>(data);
        while (size > 0) {
            ssize_t written = pwrite(s_report_fd, bytes, size, static_cast<off_t>(offset));
            if (written < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as failure too, or the loop could spin forever inside a
            // crash handler.
            if (written <= 0)
                return false;
            bytes += written;
            size -= static_cast<size_t>(written);
            offset += static_cast<u64>(written);
        }
        return true;
    }

    // Reads memory that may be unmapped without faulting: a bad address gives a
    // short read instead of a second crash.
    size_t read_memory(void* buffer, size_t size, u64 address)
    {
        size_t total = 0;
        while (total < size) {
            ssize_t count = pread(s_memory_fd, static_cast<u8*>(buffer) + total, size - total, static_cast<off_t>(address + total));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            total += static_cast<size_t>(count);
        }
        return total;
    }

    // The header's fixed fields; the caller fills in the message.
    void prepare_header(Header& header, u32 signal, i32 signal_code)
    {
        // Clearing the whole header also clears the message, so a crash without one is stored as
        // zeros.
        std::memset(&header, 0, sizeof(header));
        header.magic = MAGIC;
        header.signal = signal;
        header.signal_code = signal_code;
        std::memcpy(header.build_id, s_main_build_id, sizeof(header.build_id));
        header.build_id_length = s_main_build_id_length;
    }

    // Zeroes a frame record and fills in the module that contains the address;
    // null when there is none, which leaves the record zero.
    Module const* locate_frame(FrameRecord& record, u64 address)
    {
        std::memset(&record, 0, sizeof(record));
        auto const* module = module_containing(address);
        if (!module)
            return nullptr;
        std::memcpy(record.build_id, module->build_id, sizeof(record.build_id));
        record.build_id_length = module->build_id_length;
        // With a load_base of 0x7f0000000000, the address 0x7f0000001234 becomes offset 0x1234,
        // which stays the same wherever the module is loaded.
        record.module_offset = address - module->load_base;
        return module;
    }

    struct CaptureRegisters {
        u64 instruction_pointer;
        u64 frame_pointer;
        u64 stack_pointer;
    };

    struct CapturedFrames {
        u32 count;
        bool any_with_build_id;
    };

    // Follows the chain of saved frame pointers, writing a record for each address before looking
    // for the next. On x86-64 the word at the frame pointer is the caller's frame pointer and the
    // word above it the return address. A count of 0 follows from a null instruction pointer or a
    // failed first write.
    CapturedFrames walk_frame_pointers(CaptureRegisters const& registers)
    {
        CapturedFrames walked{0, false};
        if (registers.instruction_pointer == 0)
            return walked;
        FrameRecord record;
        u64 address = registers.instruction_pointer;
        u64 frame_pointer = registers.frame_pointer;
        while (true) {
            auto const* module = locate_frame(record, address);
            if (!write_at(&record, sizeof(record), frame_record_offset(walked.count)))
                return walked;
            ++walked.count;
            if (module && module->build_id_length > 0)
                walked.any_with_build_id = true;

            if (walked.count == MAX_FRAMES || frame_pointer == 0 || frame_pointer % 8 != 0)
                return walked;
            u64 saved[2];
            if (read_memory(saved, sizeof(saved), frame_pointer) != sizeof(saved))
                return walked;
            u64 const saved_frame_pointer = saved[0];
            u64 const return_address = saved[1];
            // Callers lie at higher addresses, so the chain must climb. This rejects loops and,
            // with the distance limit, wild values.
            if (saved_frame_pointer <= frame_pointer || saved_frame_pointer - frame_pointer > MAX_FRAME_STEP)
                return walked;
            // These values cannot be real return addresses, and subtracting one would give a
            // wrapped or null address.
            if (return_address == 0 || return_address == 1)
                return walked;
            // The call instruction itself, not the one after it.
            address = return_address - 1;
            frame_pointer = saved_frame_pointer;
        }
    }

    // Without a usable frame chain, every stack word that points into a module
    // with a build id is taken as a possible return address.
    u32 scan_stack(u64 stack_pointer, u32 count)
    {
        if (stack_pointer == 0 || stack_pointer % 8 != 0)
            return count;
        u64 words[STACK_SCAN_BYTES / 8];
        size_t const bytes_read = read_memory(words, sizeof(words), stack_pointer);
        FrameRecord record;
        // A short read still leaves usable words; the division drops an incomplete last one.
        for (size_t i = 0; i < bytes_read / 8 && count < MAX_FRAMES; ++i) {
            auto const* module = module_containing(words[i]);
            if (!module || module->build_id_length == 0)
                continue;
            locate_frame(record, words[i]);
            if (!write_at(&record, sizeof(record), frame_record_offset(count)))
                break;
            ++count;
        }
        return count;
    }

    u32 capture_frames(void const* context)
    {
        if (!context)
            return 0;
        auto const& registers = static_cast<ucontext_t const*>(context)->uc_mcontext.gregs;
        CaptureRegisters const capture{
            static_cast<u64>(registers[REG_RIP]),
            static_cast<u64>(registers[REG_RBP]),
            static_cast<u64>(registers[REG_RSP]),
        };
        auto const walked = walk_frame_pointers(capture);
        // One frame alone, or frames without any build id, suggest a broken chain. The scan then
        // continues after the records already written: with 1 walked frame its first find goes
        // into slot 1.
        if (walked.count >= 2 && walked.any_with_build_id)
            return walked.count;
        return scan_stack(capture.stack_pointer, walked.count);
    }

    // How many frames the report ends up with: those a frame hook already wrote
    // for this crash, none while another thread's hook is writing, else a fresh
    // capture.
    u32 decide_frames(void const* context)
    {
        u32 state = s_frame_state.load();
        // Claims the frames so that no hook can start writing them from here on. A successful
        // exchange leaves the old value in state, which the tests below rely on; a failed one
        // loads the current value for the next try.
        while ((state == FramesIdle || state == PanicFramesWritten) && !s_frame_state.compare_exchange_strong(state, FramesWritten)) { }

        bool const keep_written = state == FramesWritten
            || (state == PanicFramesWritten && is_panicking() && s_frame_generation.load() == t_frame_generation);
        if (keep_written)
            return s_recorded_frame_count.load();
        // Another thread may still be filling the same slots. If this thread crashed inside its
        // own hook, that hook will not go on, so a fresh capture may overwrite its partial
        // records.
        if (state == HookWritingFrames && !t_in_frame_hook)
            return 0;
        return capture_frames(context);
    }

    // Fills the message of a zeroed header.
    void build_report_message(MessageRecord& message, char const* text)
    {
        // A message saved by the hook wins over the caller's text, and that text over a current
        // panic message. With none of them the message stays zero.
        if (s_message_state.load() == MessageSaved) {
            std::memcpy(&message, &s_saved_message, sizeof(message));
            return;
        }
        if (text) {
            CrashReportText::build_given_message(message, text);
            return;
        }
        if (char const* panic_text = ak_current_panic_message()) {
            CrashReportText::build_hook_message(message, static_cast<u32>(AK::CrashReasonKind::SecondHalfPanic), panic_text);
            return;
        }
    }

    // Ends the process by the signal's default action, so that its parent sees the real cause of
    // death.
    [[noreturn]] void end_with_signal(int signal)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);

        // The handler runs with signals blocked, so the signal sent below would stay pending
        // without this.
        sigset_t unblocked;
        sigemptyset(&unblocked);
        sigaddset(&unblocked, signal);
        sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);

        syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal);
        // Reached only if the signal did not end the process. For SIGSEGV, 11, the exit status is
        // 139.
        _exit(128 + signal);
    }

    // Rounds up to a multiple of 4, the padding of note fields: 5 becomes 8 and 20 stays 20.
    u64 align_to_note(u64 size)
    {
        return (size + 3) & ~u64{3};
    }

    // Copies the GNU build id out of one note segment; false when it has none.
    bool find_build_id(u8 const* notes, u64 size, Module& module)
    {
        u64 offset = 0;
        // The offset never exceeds size, because each note's padded parts are checked before it
        // advances, so this subtraction cannot wrap.
        while (size - offset >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, notes + offset, sizeof(note));
            offset += sizeof(note);
            u64 const name_size = align_to_note(note.n_namesz);
            u64 const description_size = align_to_note(note.n_descsz);
            if (name_size > size - offset || description_size > size - offset - name_size)
                return false;
            u8 const* name = notes + offset;
            u8 const* description = name + name_size;
            offset += name_size + description_size;
            // The name length of 4 includes the terminating zero, which memcmp compares as well.
            if (note.n_namesz == 4 && note.n_type == NT_GNU_BUILD_ID && std::memcmp(name, "GNU", 4) == 0) {
                module.build_id_length = static_cast<u32>(min<u64>(note.n_descsz, MAX_BUILD_ID_BYTES));
                std::memcpy(module.build_id, description, module.build_id_length);
                return true;
            }
        }
        return false;
    }

    int add_module(dl_phdr_info* info, size_t, void*)
    {
        Module module;
        std::memset(&module, 0, sizeof(module));
        // Start is the largest value and end is 0 until an executable segment is found. A module
        // without one keeps start above end and is not added to the table.
        module.start = UINT64_MAX;
        module.load_base = info->dlpi_addr;
        for (size_t i = 0; i < info->dlpi_phnum; ++i) {
            auto const& header = info->dlpi_phdr[i];
            u64 const address = info->dlpi_addr + header.p_vaddr;
            if (header.p_type == PT_LOAD && (header.p_flags & PF_X)) {
                module.start = min(module.start, address);
                module.end = max(module.end, address + header.p_memsz);
            }
            if (header.p_type == PT_NOTE && module.build_id_length == 0)
                find_build_id(reinterpret_cast<u8 const*>(address), header.p_memsz, module);
        }

        // The dynamic loader reports the program itself first.
        if (s_module_count == 0) {
            std::memcpy(s_main_build_id, module.build_id, sizeof(s_main_build_id));
            s_main_build_id_length = module.build_id_length;
        }
        if (module.start < module.end)
            s_modules[s_module_count++] = module;
        // A nonzero result stops dl_iterate_phdr, which keeps the next call from writing past the
        // full table.
        return s_module_count == MAX_MODULES ? 1 : 0;
    }

    ErrorOr<void> install_signal_handlers()
    {
        // A stack overflow leaves no room for a handler on the normal stack. An alternate stack
        // belongs to the thread that sets it, so this one serves the thread that calls install().
        stack_t alternate_stack{};
        alternate_stack.ss_sp = s_alternate_stack;
        alternate_stack.ss_size = sizeof(s_alternate_stack);
        alternate_stack.ss_flags = 0;
        if (sigaltstack(&alternate_stack, nullptr) < 0)
            return Error::from_errno(errno);

        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = CrashReportData::signal_handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // Blocks other signals while the handler runs, so that an ordinary one cannot interrupt
        // the report on this thread.
        sigfillset(&action.sa_mask);
        for (int signal : FATAL_SIGNALS) {
            if (sigaction(signal, &action, nullptr) < 0)
                return Error::from_errno(errno);
        }
        return {};
    }

}

ErrorOr<void> CrashReportData::install(int report_fd)
{
    TRY(System::set_close_on_exec(report_fd, true));
    s_report_fd = report_fd;
    s_memory_fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (s_memory_fd < 0)
        return Error::from_errno(errno);

    // Starts the table afresh, and add_module recognises the program itself by this zero.
    // Libraries loaded after this walk are not in the table, so their frames get zero records.
    s_module_count = 0;
    dl_iterate_phdr(add_module, nullptr);

    // Reads a local buffer through the memory file, so that a system which refuses such reads
    // fails here and not during a crash.
    u8 probe[16] = {};
    if (read_memory(probe, sizeof(probe), reinterpret_cast<FlatPtr>(probe)) != sizeof(probe))
        return Error::from_string_literal("Could not prepare crash stack capture"sv);
    // Reports are written at fixed offsets: a pipe or socket cannot take them.
    if (pwrite(s_report_fd, probe, 0, 0) < 0)
        return Error::from_errno(errno);

    // Handlers and hooks come last, because they use the descriptors and the module table as soon
    // as a crash occurs.
    TRY(install_signal_handlers());
    AK::set_crash_reason_hook(record_message);
    AK::set_crash_frame_hook(record_backtrace);
    return {};
}

void CrashReportData::signal_handler(int signal, siginfo_t* info, void* context)
{
    write_report(signal, info, context, nullptr);
}

void CrashReportData::write_report_for_message(siginfo_t* info, void* context, char const* text)
{
    write_report(SIGSYS, info, context, text);
}

void CrashReportData::record_message(u32 kind, char const* text)
{
    // Cleared first, so that a later message from the same thread, which is not kept, does not
    // claim the backtrace that follows it.
    t_recorded_message = false;
    u32 expected = NoMessage;
    // Only the process's first message is kept.
    if (!s_message_state.compare_exchange_strong(expected, RecordingMessage))
        return;
    t_recorded_message = true;
    CrashReportText::build_hook_message(s_saved_message, kind, text);
    // Writes a header with signal 0 at once, so the message is in the file even if no signal
    // handler follows. write_report later replaces the whole header.
    Header header;
    prepare_header(header, 0, 0);
    std::memcpy(&header.message, &s_saved_message, sizeof(s_saved_message));
    write_at(&header, sizeof(header), 0);
    s_message_state.store(MessageSaved);
}

void CrashReportData::record_backtrace(AK::BacktraceFrameRecord const* frames, u64 count)
{
    if (count == 0 || !(t_recorded_message || is_panicking()))
        return;
    u32 expected = FramesIdle;
    // Starts from FramesIdle or replaces provisional panic frames. In the other two states a hook
    // is still writing or the frames are final, so this call gives way.
    if (!s_frame_state.compare_exchange_strong(expected, HookWritingFrames)) {
        expected = PanicFramesWritten;
        if (!s_frame_state.compare_exchange_strong(expected, HookWritingFrames))
            return;
    }

    t_in_frame_hook = true;
    // Limits the count before narrowing it; a count of 2^32 cast directly would become 0.
    u32 const frame_count = static_cast<u32>(min<u64>(count, MAX_FRAMES));
    FrameRecord record;
    for (u32 i = 0; i < frame_count; ++i) {
        auto const* module = locate_frame(record, frames[i].address);
        if (module && module->build_id_length > 0)
            CrashReportText::build_frame_text(record, frames[i]);
        if (!write_at(&record, sizeof(record), frame_record_offset(i))) {
            // Gives up the claim, so that decide_frames captures the stack itself instead of
            // trusting partial records.
            s_frame_state.store(FramesIdle);
            t_in_frame_hook = false;
            return;
        }
    }

    // Must precede the state changes below, since decide_frames reads this count once it sees
    // frames as written.
    s_recorded_frame_count.store(frame_count);
    if (t_recorded_message) {
        write_frame_count(frame_count);
        s_frame_state.store(FramesWritten);
    } else {
        // A panicking thread without its own message: its signal handler
        // decides later whether these frames belong to its crash.
        t_frame_generation = s_frame_generation.fetch_add(1) + 1;
        s_frame_state.store(PanicFramesWritten);
    }
    t_in_frame_hook = false;
}

// Called after the records are in place, so that the stored count covers only records already
// written.
void CrashReportData::write_frame_count(u32 count)
{
    write_at(&count, sizeof(count), FRAME_COUNT_OFFSET);
}

void CrashReportData::write_report(int signal, siginfo_t* info, void* context, char const* text)
{
    // The first crash writes the report; a crash while it is being written,
    // here or on another thread, ends the process at once.
    if (s_report_written.exchange(true))
        _exit(128 + signal);

    Header header;
    prepare_header(header, static_cast<u32>(signal), info ? info->si_code : 0);
    build_report_message(header.message, text);
    // The header goes out before the frames are captured, so signal and message survive if reading
    // the stack fails.
    write_at(&header, sizeof(header), 0);
    write_frame_count(decide_frames(context));
    end_with_signal(signal);
}

}
