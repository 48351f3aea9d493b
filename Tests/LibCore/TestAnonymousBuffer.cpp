/*
 * Exercises anonymous shared memory buffers against the real kernel: how sizes map to pages, who
 * may resize the file, how another process sees the bytes and when the descriptor is closed.
 * Buffers are either created by size or adopted from a descriptor. An adopted one is mapped on the
 * sender's word about its size, and validate_backing_store then checks that size and seals the
 * file. The helpers is_mapped and is_open ask the kernel instead of the buffer.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <LibCore/AnonymousBuffer.h>
#include <LibCore/System.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// mincore fails for a range that is not mapped, so its success is the answer and the residency
// byte is ignored. The address must lie on a page boundary.
static bool is_mapped(void const* address)
{
    unsigned char residency = 0;
    return ::mincore(const_cast<void*>(address), 1, &residency) == 0;
}

// Sees only whether the number is in use, so a test must not open another descriptor between the
// close and this check, as the number could be reused.
static bool is_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(AnonymousBuffer, MapsWholePagesOfAFileOfTheExactSize)
{
    u64 const page = static_cast<u64>(::sysconf(_SC_PAGESIZE));
    struct Case {
        u64 size;
        u64 mapped_pages;
    };
    // With 4096-byte pages, a size of 4097 needs two pages, so the address probed is data plus
    // 4096. The file itself still has to be exactly 4097 bytes long.
    for (auto [size, mapped_pages] : {Case{1, 1}, Case{page, 1}, Case{page + 1, 2}}) {
        auto buffer = MUST(Core::AnonymousBuffer::create_with_size(size));
        EXPECT_EQ(MUST(Core::System::fstat(buffer.fd())).st_size, static_cast<off_t>(size));
        EXPECT_TRUE(is_mapped(buffer.data<u8>() + (mapped_pages - 1) * page)) << size;
        buffer.bytes()[size - 1] = 0xAB;
        EXPECT_EQ(buffer.bytes().size(), size);
    }
}

TEST(AnonymousBuffer, EmptyBufferHasADescriptorButNoMapping)
{
    // Kept outside the scope so that the number can be checked after the buffer is destroyed.
    int fd;
    {
        auto buffer = MUST(Core::AnonymousBuffer::create_with_size(0));
        EXPECT_TRUE(buffer.is_valid());
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(buffer.data(), nullptr);
        fd = buffer.fd();
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(AnonymousBuffer, NobodyCanResizeIt)
{
    auto buffer = MUST(Core::AnonymousBuffer::create_with_size(4096));
    // Shrinking and growing are both tried, down to a single byte of difference, because they are
    // guarded by separate seals.
    for (off_t length : {0, 4095, 4097, 1 << 20})
        EXPECT_EQ(error_text(Core::System::ftruncate(buffer.fd(), length)), "ftruncate: Operation not permitted (errno=1)") << length;
    EXPECT_EQ(MUST(Core::System::fstat(buffer.fd())).st_size, 4096);
}

TEST(AnonymousBuffer, AnotherProcessSharesTheBytesThroughTheDescriptor)
{
    auto buffer = MUST(Core::AnonymousBuffer::create_with_size(8192));
    int socket_fds[2];
    MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_fds));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child maps the file anew from a descriptor of its own, as a
        // receiving process would, and writes at both ends.
        int own_fd = MUST(Core::System::dup(buffer.fd()));
        // The buffer takes over the descriptor it is given, hence the duplicate made for it.
        auto received = MUST(Core::AnonymousBuffer::create_from_anon_fd(own_fd, 8192));
        if (received.validate_backing_store().is_error())
            ::_exit(2);
        received.bytes()[0] = 'A';
        received.bytes()[8191] = 'Z';
        // Sent only after both stores, so the parent's read returns once the bytes are in place.
        u8 const done = 1;
        (void)Core::System::write(socket_fds[1], {&done, 1});
        ::_exit(0);
    }
    u8 done = 0;
    EXPECT_EQ(MUST(Core::System::read(socket_fds[0], {&done, 1})), 1u);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(buffer.bytes()[0], 'A');
    EXPECT_EQ(buffer.bytes()[8191], 'Z');
    ::close(socket_fds[0]);
    ::close(socket_fds[1]);
}

TEST(AnonymousBuffer, ValidationChecksTheClaimedSize)
{
    struct Case {
        u64 claimed;
        char const* expected_error;
    };
    // The file is 4096 bytes long, so claims of 4096 and 100 fit and 4097 does not. A null
    // expected_error stands for success. Creation accepts all three claims; only validation
    // compares them with the file.
    for (auto [claimed, expected_error] : {Case{4096, nullptr}, Case{100, nullptr}, Case{4097, "Anonymous buffer is smaller than its claimed size"}}) {
        // A sealable file with no seals yet, as another process may send it.
        int sealable = ::memfd_create("", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_EQ(::ftruncate(sealable, 4096), 0);

        auto buffer = MUST(Core::AnonymousBuffer::create_from_anon_fd(sealable, claimed));
        auto result = buffer.validate_backing_store();
        if (!expected_error) {
            EXPECT_FALSE(result.is_error()) << claimed;
            // A second validation finds the seal in place already.
            EXPECT_FALSE(buffer.validate_backing_store().is_error());
            // The sender can no longer shrink the file under the mapping.
            EXPECT_EQ(::ftruncate(sealable, 0), -1);
            EXPECT_EQ(errno, EPERM);
        } else {
            EXPECT_EQ(error_text(result), expected_error);
        }
    }
}

TEST(AnonymousBuffer, ValidationRefusesFilesThatCannotBeSealed)
{
    TemporaryDirectory directory;
    int regular = ::open(directory.file("plain").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_EQ(::ftruncate(regular, 4096), 0);
    auto from_regular = MUST(Core::AnonymousBuffer::create_from_anon_fd(regular, 4096));
    EXPECT_EQ(error_text(from_regular.validate_backing_store()), "fcntl: Invalid argument (errno=22)");

    auto unsealable = MUST(Core::AnonymousBuffer::create_from_anon_fd(MUST(Core::System::anon_create(4096, O_CLOEXEC, false)), 4096));
    // fcntl gives EPERM when a file already carries the seal that forbids adding more.
    EXPECT_EQ(error_text(unsealable.validate_backing_store()), "fcntl: Operation not permitted (errno=1)");

    EXPECT_EQ(error_text(Core::AnonymousBuffer{}.validate_backing_store()), "Cannot validate the backing store of an invalid anonymous buffer");
}

TEST(AnonymousBuffer, UnmappableDescriptorsAreClosedOnFailure)
{
    auto pipe = MUST(Core::System::pipe2(O_CLOEXEC));
    // The read end of a pipe is not open for writing, so a shared writable mapping of it is
    // refused. The descriptor is consumed even on failure, which is why only the write end is
    // closed by hand below.
    EXPECT_EQ(error_text(Core::AnonymousBuffer::create_from_anon_fd(pipe[0], 4096)), "Permission denied (errno=13)");
    EXPECT_FALSE(is_open(pipe[0]));

    int fd = MUST(Core::System::anon_create(4096, O_CLOEXEC, true));
    // Rounding this size up to whole pages would overflow 64 bits.
    EXPECT_EQ(error_text(Core::AnonymousBuffer::create_from_anon_fd(fd, UINT64_MAX)), "Value too large for defined data type (errno=75)");
    EXPECT_FALSE(is_open(fd));
    ::close(pipe[1]);
}

TEST(AnonymousBuffer, LastCopyDroppedOnAnotherThreadClosesOnce)
{
    auto buffer = MUST(Core::AnonymousBuffer::create_with_size(64));
    int const fd = buffer.fd();
    auto copy = buffer;
    buffer = {};
    EXPECT_TRUE(is_open(fd));
    // The lambda is mutable so that it can clear its own copy, the last one. Joining first ensures
    // that the close has happened before the check.
    std::thread([moved = std::move(copy)]() mutable { moved = {}; }).join();
    EXPECT_FALSE(is_open(fd));
}
