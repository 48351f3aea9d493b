#pragma once

#include <AK/Types.h>
#include <stddef.h>

// The crash report file: a fixed-size header at offset 0 followed by fixed-size
// frame records, all written at fixed offsets so that a crashing process can
// fill it with positioned writes alone. Integers are little-endian, which is
// the host's own order.
namespace Core::CrashReportLayout {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The bytes "TCWT" at offset 0.
constexpr u32 MAGIC = 0x54574354;
constexpr size_t MAX_BUILD_ID_BYTES = 32;
constexpr size_t MAX_TEXT_BYTES = 2048;
constexpr size_t MAX_FRAMES = 128;

enum class MessageKind : u32 {
    None = 0,
    AssertionFailure = 1,
    ReasonKindOne = 2,
    SecondHalfPanic = 3,
    GivenText = 4,
};

struct MessageRecord {
    u32 kind;
    u32 text_length;
    u32 truncated;
    char text[MAX_TEXT_BYTES];
};

struct Header {
    u32 magic;
    u32 signal;
    i32 signal_code;
    u8 build_id[MAX_BUILD_ID_BYTES];
    u32 build_id_length;
    MessageRecord message;
    u32 frame_count;
};

struct FrameRecord {
    u8 build_id[MAX_BUILD_ID_BYTES];
    u32 build_id_length;
    u32 reserved0;
    u64 module_offset;
    u32 text_length;
    char text[MAX_TEXT_BYTES];
    u32 reserved1;
};

static_assert(sizeof(MessageRecord) == 2060);
static_assert(sizeof(Header) == 2112);
static_assert(offsetof(Header, signal) == 4);
static_assert(offsetof(Header, signal_code) == 8);
static_assert(offsetof(Header, build_id) == 12);
static_assert(offsetof(Header, build_id_length) == 44);
static_assert(offsetof(Header, message) == 48);
static_assert(offsetof(Header, frame_count) == 2108);
static_assert(sizeof(FrameRecord) == 2104);
static_assert(offsetof(FrameRecord, module_offset) == 40);
static_assert(offsetof(FrameRecord, text_length) == 48);
static_assert(offsetof(FrameRecord, text) == 52);
static_assert(offsetof(FrameRecord, reserved1) == 2100);

constexpr u64 FRAME_COUNT_OFFSET = offsetof(Header, frame_count);

constexpr u64 frame_record_offset(size_t index)
{
    return sizeof(Header) + index * sizeof(FrameRecord);
}

constexpr bool is_printable(char byte)
{
    return byte >= 0x20 && byte <= 0x7e;
}

}
