#pragma once

#include <AK/ByteString.h>
#include <AK/Optional.h>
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

// The second half's demangling of its own symbols ("_R", "__R", "R"); none
// for other symbols or when no demangler is registered.
Optional<ByteString> try_demangle_symbol(StringView symbol);

// The second half's demangling, else the platform's, else the symbol itself.
ByteString demangle(StringView symbol);

struct SymbolAndOffset {
    ByteString symbol;
    FlatPtr offset { 0 };
};

// The demangled dynamic symbol containing address and the address's offset
// from its start.
Optional<SymbolAndOffset> symbol_for_address(FlatPtr address);

}

extern "C" void ak_set_symbol_demangler(AK::SymbolDemangler);
