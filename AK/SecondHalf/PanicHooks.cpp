#include <AK/FFI/Utf8.h>
#include <AK/SecondHalf/PanicHooks.h>
#include <AK/SecondHalf/Slice.h>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <string_view>

namespace ak {

namespace {

    bool panicking_query() { return panicking(); }

    // Frees the platform demangler's text.
    struct DemangledName {
        char* text{nullptr};
        ~DemangledName() { std::free(text); }
    };

}

void report_panic_to_first_half(PanicInfo const& info, PanicHook previous)
{
    ak_record_panic(info.message.data(), info.message.size(), info.file.data(), info.file.size(), info.line, info.column, panicking_query);
    ak_print_panic_backtrace();
    previous(info);
    ak_end_panic();
}

bool demangle_symbol(char const* symbol, std::size_t length, AkDemangleAppend sink, void* context) noexcept
{
    return guard_entry_point([&] {
        auto const bytes = slice_from_raw_parts(symbol, length);
        if (!ak_utf8_validate(bytes.data(), bytes.size()))
            return false;
        // Backtraces call this without the heap to spare, so the name is
        // copied on the stack; longer names stay as they are.
        constexpr std::size_t max_symbol_length = 4096;
        std::string_view const name{bytes.data(), bytes.size()};
        // Only the encodings of functions and objects are symbols; the
        // platform demangler would also read plain text such as "i" as a type.
        if (!name.starts_with("_Z") || name.size() > max_symbol_length || name.find('\0') != std::string_view::npos)
            return false;
        char terminated[max_symbol_length + 1];
        std::memcpy(terminated, name.data(), name.size());
        terminated[name.size()] = '\0';
        int status = -1;
        DemangledName const demangled{abi::__cxa_demangle(terminated, nullptr, nullptr, &status)};
        if (status != 0 || !demangled.text)
            return false;
        sink(context, demangled.text, std::strlen(demangled.text));
        return true;
    });
}

}
