#pragma once

#include <LibIPC/Wire/Result.h>
#include <cstdint>
#include <string_view>

namespace wire {

// Why a socket or shared-memory operation of the second half failed. The
// layer reports; it never logs.
struct IoError {
    enum class Kind : std::uint8_t {
        // The system call failed with error_code.
        System,
        // What arrived cannot be understood.
        InvalidData,
        // Fewer bytes exist than were asked for.
        UnexpectedEnd,
        OutOfMemory,
    };

    static IoError system(int error_code) { return {Kind::System, error_code, {}}; }
    static IoError invalid_data(std::string_view text) { return {Kind::InvalidData, 0, text}; }
    static IoError unexpected_end(std::string_view text = {}) { return {Kind::UnexpectedEnd, 0, text}; }
    static IoError out_of_memory() { return {Kind::OutOfMemory, 0, {}}; }

    bool operator==(IoError const&) const = default;

    Kind kind;
    int error_code;
    std::string_view text;
};

template<typename T>
using IoResult = Result<T, IoError>;

}
