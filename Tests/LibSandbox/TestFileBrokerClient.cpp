/*
 * Drives the client side of the file broker from inside restricted children. Each test builds a
 * list of named probes, hands it with path rules to BrokeredChild::run and compares one string: a
 * first line "restricted", then a "name=outcome" line for each probe in list order. Probes share
 * the files of the test's work directory, so their order matters where one changes what the next
 * one uses. Ordinary probes make plain system calls, while raw_exchange writes to the broker's
 * socket itself to send requests that are malformed.
 */
#include "../LibCore/TemporaryDirectory.h"
#include "BrokeredChild.h"
#include <LibSandbox/DescriptorPassing.h>
#include <LibSandbox/FileBrokerClient.h>
#include <LibSandbox/FileBrokerSocket.h>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using BrokeredChild::outcome;
using BrokeredChild::rule;
using Sandbox::FileBrokerReply;
using Sandbox::FileBrokerRequest;
using Sandbox::PathAccess;

namespace {

std::string stat_outcome(char const* path)
{
    // The contents are thrown away; a probe reports just success or the name of the error.
    struct stat status;
    return outcome(::stat(path, &status));
}

std::string close_on_exec_of(int flags)
{
    // The flags argument is 0 or O_CLOEXEC, so the two callers differ in nothing but the flag
    // under test.
    int descriptor = ::open("/usr/share", O_RDONLY | O_DIRECTORY | flags);
    if (descriptor < 0)
        return outcome(descriptor);
    // Close-on-exec belongs to the descriptor number in this process, not to the open file. A
    // descriptor received over a socket has it only if the receiving side sets it, so it has to be
    // read back here.
    int descriptor_flags = ::fcntl(descriptor, F_GETFD);
    ::close(descriptor);
    return descriptor_flags & FD_CLOEXEC ? "close-on-exec" : "inherited";
}

std::string bind_outcome(sockaddr const* address, socklen_t length, int domain = AF_INET)
{
    int socket = ::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The outcome is turned into text before the socket is closed, because close may overwrite
    // errno.
    auto text = outcome(::bind(socket, address, length));
    ::close(socket);
    return text;
}

// An absolute path of the given length naming /usr/share, padded with "/.".
std::string padded_path(size_t length)
{
    // The start has 10 characters and each round adds 2. For 4095 the loop stops at 4094 and one
    // extra leading slash makes up the odd byte; for 4096 it ends exactly there. A length below 10
    // would not shorten the path.
    std::string path = "/usr/share";
    while (path.size() + 2 <= length)
        path += "/.";
    if (path.size() < length)
        path.insert(0, "/");
    return path;
}

// Sends raw bytes with descriptors to the broker, as a request on its own
// reply channel; answers the size of the reply (0: no reply).
long raw_exchange(void const* bytes, size_t size, std::vector<int> extra_descriptors)
{
    // channel[0] stays here to receive the reply; channel[1] travels to the broker with the
    // request.
    int channel[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel);
    // The reply end goes first, ahead of whatever descriptors belong to the request itself.
    std::vector<int> descriptors{channel[1]};
    descriptors.insert(descriptors.end(), extra_descriptors.begin(), extra_descriptors.end());
    // An iovec has no const form; sendmsg only reads from the buffer, so the cast changes nothing.
    iovec vector{const_cast<void*>(bytes), size};
    // The message points into this buffer, so it has to live until sendmsg has returned.
    std::vector<unsigned char> control(Sandbox::descriptor_control_space(descriptors.size()));
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    Sandbox::attach_descriptors(message, control.data(), descriptors.data(), descriptors.size());
    long result = ::sendmsg(Sandbox::file_broker_socket(), &message, MSG_NOSIGNAL);
    ::close(channel[1]);
    // Our copy of the far end is closed by now. If the broker drops the request and its copy
    // closes too, recv sees the end of the channel and answers 0; with our copy still open it
    // would wait forever. A failed send skips the wait and hands its -1 to the caller.
    if (result >= 0) {
        FileBrokerReply reply;
        result = ::recv(channel[0], &reply, sizeof(reply), 0);
    }
    ::close(channel[0]);
    return result;
}

// Builds a request that passes as it stands, for the malformed cases to alter one thing at a time.
// The path has to fit into the request's fixed array, as nothing here checks its length.
FileBrokerRequest stat_request(char const* path)
{
    // Zeroing leaves the second path length and the descriptor flags at 0, and no stray stack
    // bytes after the path.
    FileBrokerRequest request{};
    request.magic = Sandbox::FILE_BROKER_MAGIC;
    request.kind = Sandbox::FileBrokerRequestKind::Stat;
    // The terminating NUL is not counted: "/usr/share" gives 10.
    request.path_length = std::strlen(path);
    std::memcpy(request.path, path, request.path_length);
    return request;
}

}

// Runs calls with awkward arguments under the restriction and expects the results of the kernel,
// such as EFAULT for a bad pointer instead of a crash of the caller. The exceptions are renameat2
// with a flag and binding to a Unix address, which are refused.
TEST(FileBrokerClient, TrappedCallsBehaveAsTheKernelsOwn)
{
    TemporaryDirectory work;
    // The file "f" is what the rename probes move, and the link "ten" has a target of exactly ten
    // bytes, so that smaller readlink buffers must cut it.
    work.write("f", "text");
    ::symlink("0123456789", work.file("ten").c_str());
    BrokeredChild::Probes probes{
        {"open without O_CLOEXEC", [] { return close_on_exec_of(0); }},
        {"open with O_CLOEXEC", [] { return close_on_exec_of(O_CLOEXEC); }},
        {"path of 4095 bytes", [] { return stat_outcome(padded_path(4095).c_str()); }},
        {"path of 4096 bytes", [] { return stat_outcome(padded_path(4096).c_str()); }},
        {"path ending before an unmapped page", [] {
             // Two pages are mapped and the second is taken away again, so the first ends at an
             // address that cannot be read. This counts on pages of 4096 bytes.
             auto* pages = static_cast<char*>(::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
             ::munmap(pages + 4096, 4096);
             // The string takes 11 bytes with its NUL and starts at offset 4085, so the NUL is the
             // last readable byte. Copying a fixed amount instead of stopping at the NUL would run
             // into the hole.
             char* path = pages + 4096 - sizeof("/usr/share");
             std::memcpy(path, "/usr/share", sizeof("/usr/share"));
             auto text = stat_outcome(path);
             ::munmap(pages, 4096);
             return text; }},
        {"bad path pointer", [] { return stat_outcome(reinterpret_cast<char const*>(8)); }},
        {"bad stat buffer", [] { return outcome(::syscall(SYS_stat, "/usr/share", reinterpret_cast<void*>(8))); }},
        {"bad readlink buffer", [&] { return outcome(::syscall(SYS_readlink, work.file("ten").c_str(), 8, 10)); }},
        {"readlink into 4 bytes", [&] {
             // Seven dashes and a NUL: readlink writes no terminator, so the array's own one ends
             // the text, and the remaining dashes show that nothing past the fourth byte was
             // touched.
             char text[8] = "-------";
             ssize_t length = ::readlink(work.file("ten").c_str(), text, 4);
             return std::to_string(length) + " " + text; }},
        {"readlink into 2^32 + 4 bytes", [&] {
             char text[8] = "-------";
             // The kernel takes the buffer size as an int and so drops the upper 32 bits, which
             // leaves 4. A client that kept all 64 bits would overrun the array.
             long length = ::syscall(SYS_readlink, work.file("ten").c_str(), text, (1UL << 32) | 4);
             return std::to_string(length) + " " + text; }},
        {"readlink into 0 bytes", [&] { char text[1]; return outcome(::syscall(SYS_readlink, work.file("ten").c_str(), text, 0)); }},
        {"readlinkat into -1 bytes", [&] { char text[1]; return outcome(::syscall(SYS_readlinkat, AT_FDCWD, work.file("ten").c_str(), text, -1)); }},
        {"fstatat of a descriptor", [] {
             int descriptor = ::open("/usr/share", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             // Zeroed so that a call which fails to fill the structure cannot report a directory
             // by chance.
             struct stat status{};
             auto text = outcome(::fstatat(descriptor, "", &status, AT_EMPTY_PATH));
             ::close(descriptor);
             return text + (S_ISDIR(status.st_mode) ? " directory" : ""); }},
        // The system call itself: the C library turns its ENOSYS into EINVAL.
        {"renameat2 with a flag", [&] { return outcome(::syscall(SYS_renameat2, AT_FDCWD, work.file("f").c_str(), AT_FDCWD, work.file("g").c_str(), RENAME_NOREPLACE)); }},
        {"renameat2 without flags", [&] { return outcome(::renameat2(AT_FDCWD, work.file("f").c_str(), AT_FDCWD, work.file("g").c_str(), 0)); }},
        {"bind to a Unix address", [&] {
             // The address itself is in order and lies in a directory with full access, so a
             // refusal can come only from the address family.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The work directory's path has to be short enough for the name to fit into sun_path,
             // 108 bytes on Linux.
             std::strcpy(address.sun_path, work.file("socket").c_str());
             return bind_outcome(reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_UNIX); }},
        {"bind to loopback", [] {
             // The port stays 0, which lets the kernel choose a free one, so runs side by side do
             // not collide.
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             return bind_outcome(reinterpret_cast<sockaddr*>(&address), sizeof(address)); }},
        {"bind with 1 byte of address", [] { sockaddr_in address{}; return bind_outcome(reinterpret_cast<sockaddr*>(&address), 1); }},
        {"bind with 129 bytes of address", [] { sockaddr_storage address{}; return bind_outcome(reinterpret_cast<sockaddr*>(&address), 129); }},
    };
    auto result = BrokeredChild::run({rule("/usr/share", PathAccess::Read, true), rule(work.path(), PathAccess::Full, true)}, probes);
    // The order counts for the renames: the one with a flag must fail and leave "f" in place for
    // the one without. The 129 bytes of the last bind are one more than the 128 of
    // sockaddr_storage, the longest address the kernel accepts.
    EXPECT_EQ(result.results,
        "restricted\nopen without O_CLOEXEC=inherited\nopen with O_CLOEXEC=close-on-exec\n"
        "path of 4095 bytes=ok\npath of 4096 bytes=ENAMETOOLONG\npath ending before an unmapped page=ok\n"
        "bad path pointer=EFAULT\nbad stat buffer=EFAULT\nbad readlink buffer=EFAULT\nreadlink into 4 bytes=4 0123---\n"
        "readlink into 2^32 + 4 bytes=4 0123---\nreadlink into 0 bytes=EINVAL\nreadlinkat into -1 bytes=EINVAL\n"
        "fstatat of a descriptor=ok directory\n"
        "renameat2 with a flag=ENOSYS\nrenameat2 without flags=ok\n"
        "bind to a Unix address=EACCES\nbind to loopback=ok\nbind with 1 byte of address=EINVAL\nbind with 129 bytes of address=EINVAL\n");
    // Read by the parent, outside the restriction: the rename really happened on disk and was not
    // merely reported.
    EXPECT_EQ(work.read("g"), "text");
    // Family 1 is AF_UNIX. The line is searched for from its colon on, since what stands before it
    // is not fixed here.
    EXPECT_NE(result.standard_error.find(": binding a socket of address family 1\n"), std::string::npos) << result.standard_error;
}

// Four threads make 200 calls each, 800 in all, and each thread reads a link with a target of its
// own. A reply handed to the wrong caller would therefore show up as a wrong target.
TEST(FileBrokerClient, ConcurrentCallersEachGetTheirOwnReply)
{
    TemporaryDirectory work;
    constexpr int THREADS = 4;
    // The links are made before the child starts, as its rule grants reading only.
    for (int i = 0; i < THREADS; ++i)
        ::symlink(("target-of-thread-" + std::to_string(i)).c_str(), work.file("link" + std::to_string(i)).c_str());
    BrokeredChild::Probes probes{
        {"mixed-up replies", [&] {
             std::atomic<int> mixed_up{0};
             std::vector<std::thread> threads;
             for (int i = 0; i < THREADS; ++i) {
                 // The index is captured by value because the loop goes on changing it while the
                 // thread runs. The rest is captured by reference, which holds because the threads
                 // are joined before the probe returns.
                 threads.emplace_back([&, i] {
                     auto link = work.file("link" + std::to_string(i));
                     auto expected = "target-of-thread-" + std::to_string(i);
                     for (int round = 0; round < 200; ++round) {
                         char text[64];
                         ssize_t length = ::readlink(link.c_str(), text, sizeof(text));
                         // The length is tested first: a negative one would become a huge size for
                         // the string. readlink adds no NUL, so the text is taken by length; the
                         // 18 bytes of a target fit well into 64.
                         if (length < 0 || std::string(text, length) != expected)
                             ++mixed_up;
                     }
                 });
             }
             for (auto& thread : threads)
                 thread.join();
             return std::to_string(mixed_up.load()); }},
    };
    auto result = BrokeredChild::run({rule(work.path(), PathAccess::Read, true)}, probes);
    EXPECT_EQ(result.results, "restricted\nmixed-up replies=0\n");
}

// Separates two kinds of bad request. Those whose size, magic, descriptors or lengths do not add
// up are dropped, and the sender reads 0 bytes; those that are well formed but ask for something
// impossible are answered with an error. Neither may stop the broker from serving.
TEST(FileBrokerClient, MalformedRequestsGetNoReply)
{
    auto request = stat_request("/usr/share");
    auto well_formed_size = sizeof(FileBrokerRequest);
    // Returns a changed copy, so each case differs from the good request in one field.
    auto with = [&](auto change) {
        auto copy = request;
        change(copy);
        return copy;
    };
    struct Case {
        char const* name;
        FileBrokerRequest request;
        size_t size;
        // How many descriptors to send beyond the reply channel, which is sent in each case.
        int extra_descriptors;
    };
    // The unaltered request comes first as a control: without it, a mistake in raw_exchange itself
    // would make the other cases pass.
    std::vector<Case> const cases{
        {"well formed", request, well_formed_size, 0},
        {"one byte short", request, well_formed_size - 1, 0},
        {"another magic", with([](auto& r) { r.magic = 0x54574653; }), well_formed_size, 0},
        {"descriptor flags 4", with([](auto& r) { r.descriptor_flags = 4; }), well_formed_size, 0},
        {"a descriptor too many", request, well_formed_size, 1},
        {"a missing descriptor", with([](auto& r) { r.descriptor_flags = 1; }), well_formed_size, 0},
        {"path length 4096", with([](auto& r) { r.path_length = 4096; }), well_formed_size, 0},
        {"second path length 4096", with([](auto& r) { r.second_path_length = 4096; }), well_formed_size, 0},
    };
    BrokeredChild::Probes probes;
    // The probes keep references to the elements of cases, which outlives the run. Looping over
    // copies would leave them dangling.
    for (auto const& test_case : cases) {
        probes.push_back({test_case.name, [&] {
                              // The given number of copies of standard input; which open
                              // descriptor it is does not matter, only that there is one more than
                              // the flags announce.
                              std::vector<int> extra(test_case.extra_descriptors, STDIN_FILENO);
                              return std::to_string(raw_exchange(&test_case.request, test_case.size, extra)) + " bytes";
                          }});
    }
    // A dropped request must not leave the client's caller hanging: the closed channel is turned
    // into -13, which is -EACCES.
    probes.push_back({"the caller of a dropped request", [&] {
                          FileBrokerReply reply;
                          return std::to_string(Sandbox::send_file_broker_request(with([](auto& r) { r.magic = 0; }), nullptr, 0, reply));
                      }});
    probes.push_back({"a NUL within the path", [&] {
                          FileBrokerReply reply;
                          // Replaces the second slash, so the path reads "/usr" up to the NUL
                          // while its length still says 10. The broker has to answer -22, -EINVAL,
                          // and not act on the shorter path.
                          auto nul = with([](auto& r) { r.path[4] = '\0'; });
                          return std::to_string(Sandbox::send_file_broker_request(nul, nullptr, 0, reply));
                      }});
    probes.push_back({"an unknown kind", [&] {
                          FileBrokerReply reply;
                          // If a request kind with the value 10 is ever added, this case needs
                          // another number.
                          auto unknown = with([](auto& r) { r.kind = static_cast<Sandbox::FileBrokerRequestKind>(10); });
                          return std::to_string(Sandbox::send_file_broker_request(unknown, nullptr, 0, reply));
                      }});
    // Must stay last, as it shows that the broker outlived all the requests before it.
    probes.push_back({"still serving", [] { return stat_outcome("/usr/share"); }});

    auto result = BrokeredChild::run({rule("/usr/share", PathAccess::Read, true)}, probes);
    // The 4256 is the size of a whole reply, so it has to follow changes to the layout of
    // FileBrokerReply.
    EXPECT_EQ(result.results,
        "restricted\nwell formed=4256 bytes\none byte short=0 bytes\nanother magic=0 bytes\ndescriptor flags 4=0 bytes\n"
        "a descriptor too many=0 bytes\na missing descriptor=0 bytes\npath length 4096=0 bytes\nsecond path length 4096=0 bytes\n"
        "the caller of a dropped request=-13\na NUL within the path=-22\nan unknown kind=-22\nstill serving=ok\n");
}

// Without a broker, calls must fail with EACCES; they must neither hang nor reach the file system,
// although the rules would have granted both paths.
TEST(FileBrokerClient, CallsAreRefusedOnceTheBrokerIsGone)
{
    BrokeredChild::Probes probes{
        {"before", [] { return stat_outcome("/usr/share"); }},
        {"after", [] {
             // The client's /proc entries are its own to read.
             std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
             // Stays at or below 0 if no number can be read. That has to be caught before the
             // kill, as a process number of 0 would signal the whole process group.
             pid_t broker = 0;
             children >> broker;
             if (broker <= 0)
                 return std::string("no broker found");
             ::kill(broker, SIGKILL);
             ::waitpid(broker, nullptr, 0);
             // Waiting for the broker first makes sure that it is dead and its ends of the sockets
             // are closed; after the kill alone, it might still answer.
             return stat_outcome("/usr/share") + " " + stat_outcome("/proc"); }},
    };
    auto result = BrokeredChild::run({rule("/usr/share", PathAccess::Read, true), rule("/proc", PathAccess::Read, true)}, probes);
    EXPECT_EQ(result.results, "restricted\nbefore=ok\nafter=EACCES EACCES\n");
}
