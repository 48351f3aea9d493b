/*
 * Writes entries to the perf map of the current process and checks the file's text, its mode and
 * which existing files are refused. The path depends on the process id, so the checks that touch a
 * file run through expect_in_child, which removes the map before and after the body. Inside the
 * body, perf_map_path() thus names the child's file, not the parent's.
 */
#include <AK/SecondHalf/PerfMap.h>
#include <ChildProcess.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static std::string perf_map_path() { return "/tmp/perf-" + std::to_string(getpid()) + ".map"; }

static std::string contents_of(std::string const& path)
{
    std::ifstream file{path};
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Each check runs in a child, whose process id names a map file of its own.
static void expect_in_child(std::function<void()> const& body)
{
    // Failed expectations in the child are unknown to the parent's test, so they are turned into
    // exit status 1. A failed ASSERT leaves only the body, and the map is still removed
    // afterwards.
    auto outcome = TestSupport::run_in_child([&] {
        ::unlink(perf_map_path().c_str());
        body();
        ::unlink(perf_map_path().c_str());
        if (::testing::Test::HasFailure())
            _exit(1);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_output << outcome.standard_error;
}

TEST(PerfMap, EachCallAppendsOneLine)
{
    expect_in_child([] {
        EXPECT_FALSE(ak::write_perf_map_entry(4096, 32, "f"));
        EXPECT_FALSE(ak::write_perf_map_entry(0xdeadbeef, 0x100, "second symbol"));
        // Address and size are written in hexadecimal without a prefix: 4096 becomes 1000 and 32
        // becomes 20. The name runs to the end of the line and may contain spaces.
        EXPECT_EQ(contents_of(perf_map_path()), "1000 20 f\ndeadbeef 100 second symbol\n");
        struct stat status;
        ASSERT_EQ(::stat(perf_map_path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    });
}

TEST(PerfMap, APlantedLinkIsNotFollowed)
{
    expect_in_child([] {
        std::string const target = perf_map_path() + ".target";
        {
            std::ofstream{target} << "victim\n";
        }
        ASSERT_EQ(::symlink(target.c_str(), perf_map_path().c_str()), 0);
        auto const error = ak::write_perf_map_entry(1, 2, "x");
        // ELOOP is what an open that refuses a symbolic link reports, and the unchanged target
        // shows that nothing was written through it.
        EXPECT_EQ(error, std::error_code(ELOOP, std::system_category()));
        EXPECT_EQ(contents_of(target), "victim\n");
        ::unlink(target.c_str());
    });
}

TEST(PerfMap, OnlyARegularFileIsUsed)
{
    expect_in_child([] {
        // Nobody reads this FIFO, so a plain blocking open for writing would hang here instead of
        // returning an error.
        ASSERT_EQ(::mkfifo(perf_map_path().c_str(), 0600), 0);
        EXPECT_TRUE(ak::write_perf_map_entry(1, 2, "x"));
    });
}

TEST(PerfMap, AFileOfAnotherOwnerIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the map file to another owner";
    expect_in_child([] {
        int const fd = ::open(perf_map_path().c_str(), O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        ::close(fd);
        // Root passes the permission bits, so the refusal has to come from looking at the owner.
        // The empty file confirms that the check precedes the write.
        EXPECT_EQ(ak::write_perf_map_entry(1, 2, "x"), std::errc::permission_denied);
        EXPECT_EQ(contents_of(perf_map_path()), "");
    });
}

TEST(PerfMap, ShortWritesHaveTheirOwnText)
{
    std::error_code const error{1, ak::perf_map_category()};
    EXPECT_EQ(error.message(), "a short write to the perf map");
}
