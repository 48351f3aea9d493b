#pragma once

#include <AK/Types.h>
#include <cstddef>
#include <sys/stat.h>

namespace Sandbox {

// The records a sandboxed process and its file broker exchange, each as one
// sequenced packet. Both processes run on the same machine from the same
// build, so the fields travel in host byte order (little-endian on x86-64).

// "RFWT" in stream order.
constexpr u32 FILE_BROKER_MAGIC = 0x54574652;
// The longest path a request carries, without a terminator.
constexpr u32 FILE_BROKER_MAX_PATH_LENGTH = 4095;
constexpr size_t FILE_BROKER_PATH_CAPACITY = 4096;
// A socket address travels in the path field; no family needs more.
constexpr u32 FILE_BROKER_MIN_ADDRESS_LENGTH = 2;
constexpr u32 FILE_BROKER_MAX_ADDRESS_LENGTH = 128;

enum class FileBrokerRequestKind : u32 {
    Open = 0,
    Access = 1,
    Stat = 2,
    StatNoFollow = 3,
    ReadLink = 4,
    MakeDirectory = 5,
    Unlink = 6,
    RemoveDirectory = 7,
    Rename = 8,
    Bind = 9,
};

// Which directory descriptors follow the reply socket in the request's
// descriptors, in this order.
constexpr u32 FILE_BROKER_PATH_DESCRIPTOR = 1u << 0;
constexpr u32 FILE_BROKER_SECOND_PATH_DESCRIPTOR = 1u << 1;

struct FileBrokerRequest {
    u32 magic;
    FileBrokerRequestKind kind;
    u32 value1;
    u32 value2;
    // For Bind: the length of the socket address held in path.
    u32 path_length;
    u32 second_path_length;
    u32 descriptor_flags;
    char path[FILE_BROKER_PATH_CAPACITY];
    char second_path[FILE_BROKER_PATH_CAPACITY];
};

struct FileBrokerReply {
    u32 magic;
    u32 error;
    u32 link_length;
    u32 reserved;
    struct stat stat;
    char link_text[FILE_BROKER_PATH_CAPACITY];
};

static_assert(sizeof(FileBrokerRequest) == 8220);
static_assert(offsetof(FileBrokerRequest, path) == 28);
static_assert(offsetof(FileBrokerRequest, second_path) == 4124);
static_assert(sizeof(struct stat) == 144, "the reply carries the kernel's x86-64 stat record");
static_assert(sizeof(FileBrokerReply) == 4256);
static_assert(offsetof(FileBrokerReply, stat) == 16);
static_assert(offsetof(FileBrokerReply, link_text) == 160);

}
