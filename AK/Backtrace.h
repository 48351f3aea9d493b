#pragma once

#include <AK/Platform.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// Captures the calling thread's stack (frame 0 is this function), hands the
// frames to the crash frame hook and prints them to standard error.
NEVER_INLINE void dump_backtrace(int frames_to_skip);

// Receives demangled text in pieces.
using DemangleAppend = void (*)(void* context, char const* text, size_t length);
// The second half's demangler for its own symbols.
using SymbolDemangler = bool (*)(char const* symbol, size_t length, DemangleAppend append, void* context);

SymbolDemangler symbol_demangler();

// Demangled text owned by the caller; empty when a symbol could not be read.
class DemangledSymbol {
public:
    DemangledSymbol() = default;
    ~DemangledSymbol();
    DemangledSymbol(DemangledSymbol&&);
    DemangledSymbol& operator=(DemangledSymbol&&);
    DemangledSymbol(DemangledSymbol const&) = delete;
    DemangledSymbol& operator=(DemangledSymbol const&) = delete;

    void append(StringView);
    StringView view() const { return m_characters ? StringView { m_characters, m_length } : StringView {}; }
    bool failed() const { return m_failed; }

private:
    char* m_characters { nullptr };
    size_t m_length { 0 };
    size_t m_capacity { 0 };
    bool m_failed { false };
};

// The second half's demangling of its own symbols ("_R", "__R", "R"); false
// when the symbol is not one of them or no demangler is registered.
bool try_demangle_symbol_into(StringView symbol, DemangledSymbol& result);

// The second half's demangling, else the platform's, else the symbol itself.
DemangledSymbol demangle_symbol(StringView symbol);

}

extern "C" void ak_set_symbol_demangler(AK::SymbolDemangler);
