// Starts the real probe and checks its report against what the Vulkan
// loader, Debian's CPU driver and the linked FFmpeg's headers say themselves.
#include <ChildProcess.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/version.h>
#include <libavutil/version.h>
}

using TestSupport::ChildOutcome;
using Json = nlohmann::ordered_json;

// The manifest through which the Vulkan loader finds the CPU driver. Its name is that of the
// x86_64 build, so the tests that use it need that architecture.
static constexpr char const* lavapipe_driver = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
// This and the next message are compared with the whole of standard error, so a single extra line
// from the probe or the Vulkan loader fails the test.
static constexpr char const* malformed_identity = "\033[31;1mRuntime error\033[0m: Malformed GPU device identity\n";
static constexpr char const* preferred_gpu_missing = "The preferred GPU is not a Vulkan device here, picking another one\n";

// Runs a program that sees only the given Vulkan drivers (none for an empty
// list). prepare runs in the child just before the program starts.
static ChildOutcome run_with_drivers(std::string const& drivers, std::vector<std::string> words, std::function<void()> const& prepare = {})
{
    return TestSupport::run_in_child([&] {
        // Newer Vulkan loaders read this variable and older ones the next, so both get the same
        // list. They are set in the child and leave the test's own environment alone.
        setenv("VK_DRIVER_FILES", drivers.c_str(), 1);
        setenv("VK_ICD_FILENAMES", drivers.c_str(), 1);
        if (prepare)
            prepare();
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        // execvp needs a null pointer at the end. The other pointers lead into words, which must
        // not change after this.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if the program could not be started; 127 is the shell's status for a
        // command it cannot find. _exit skips the exit handlers and buffered output that the child
        // has inherited from the test.
        _exit(127);
    });
}

static ChildOutcome run_probe(std::string const& drivers, std::vector<std::string> arguments = {}, std::function<void()> const& prepare = {})
{
    // The program's path becomes the first word, which run_with_drivers uses both as the file to
    // start and as argv[0].
    arguments.insert(arguments.begin(), QUARROW_PATH);
    return run_with_drivers(drivers, move(arguments), prepare);
}

// An ordered_json keeps the keys in the order of the text, so comparing these lists checks the
// order of a report as well as its names.
static std::vector<std::string> keys_of(Json const& object)
{
    std::vector<std::string> keys;
    for (auto const& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The top level of a report: the system FFmpeg is there only on machines
// that have a loadable one.
static std::vector<std::string> top_level_keys(Json const& report, bool with_gpu)
{
    std::vector<std::string> keys;
    if (with_gpu)
        keys.push_back("gpu");
    keys.push_back("bundled_ffmpeg");
    // Taken from the report itself, so a comparison with this list accepts either case but still
    // catches a wrong order or an unknown key.
    if (report.contains("system_ffmpeg"))
        keys.push_back("system_ffmpeg");
    return keys;
}

// The device and driver UUIDs of the one device, as vulkaninfo prints them
// ("6d657361-3232-..."), joined without dashes.
static std::string identity_from_vulkaninfo(std::string const& drivers)
{
    auto outcome = run_with_drivers(drivers, {"vulkaninfo", "--summary"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    std::string identity;
    for (char const* field : {"deviceUUID", "driverUUID"}) {
        auto line = outcome.standard_output.find(field);
        EXPECT_NE(line, std::string::npos) << field;
        // The expectation above records the failure but does not stop, so this keeps npos out of
        // the arithmetic below.
        if (line == std::string::npos)
            return {};
        // Skips the two characters of "= " to reach the first digit of the value.
        auto value = outcome.standard_output.find("= ", line) + 2;
        auto end = outcome.standard_output.find('\n', value);
        // A UUID is printed as 36 characters, 4 of them dashes, so the two fields leave 2 * 32 =
        // 64 digits.
        for (char c : outcome.standard_output.substr(value, end - value)) {
            if (c != '-')
                identity += c;
        }
    }
    return identity;
}

// The linked FFmpeg, as its headers give it: Debian's in one build, the
// bundled one in the other.
static void expect_bundled_ffmpeg_is_the_linked_one(Json const& report)
{
    auto const& bundled = report["bundled_ffmpeg"];
    EXPECT_EQ(keys_of(bundled), (std::vector<std::string>{"avcodec_version", "avutil_version", "shares_bundled_struct_layouts"}));
    EXPECT_EQ(bundled["avcodec_version"], LIBAVCODEC_VERSION_INT);
    EXPECT_EQ(bundled["avutil_version"], LIBAVUTIL_VERSION_INT);
    EXPECT_EQ(bundled["shares_bundled_struct_layouts"], true);
}

static Json parse_report(ChildOutcome const& outcome)
{
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_FALSE(outcome.standard_output.empty());
    // Comparing the last character also shows that no newline follows the object.
    EXPECT_EQ(outcome.standard_output.back(), '}') << "the report ends with its object";
    // Throws on malformed text and on anything after the object, which GoogleTest reports as a
    // failure of the test.
    return Json::parse(outcome.standard_output);
}

TEST(Quarrow, DescribesTheCpuDeviceAsVulkanAndFFmpegSeeIt)
{
    auto outcome = run_probe(lavapipe_driver);
    EXPECT_EQ(outcome.standard_error, "");
    auto report = parse_report(outcome);
    EXPECT_EQ(keys_of(report), top_level_keys(report, true));

    auto const& gpu = report["gpu"];
    EXPECT_EQ(keys_of(gpu), (std::vector<std::string>{"vendor_id", "device_id", "device_name", "driver_id", "driver_name", "driver_info", "driver_version", "api_version", "device_identity", "supports_ycbcr_sampling", "cannot_decode_video_because", "supports_video_maintenance2", "h264", "h265", "vp9", "av1"}));
    EXPECT_NE(gpu["device_name"].get<std::string>().find("llvmpipe"), std::string::npos);
    // vulkaninfo runs with the same driver list, so the two programs describe the same device
    // independently of each other.
    EXPECT_EQ(gpu["device_identity"], identity_from_vulkaninfo(lavapipe_driver));
    // The CPU driver is Vulkan 1.3 but has no video queues.
    EXPECT_GE(gpu["api_version"].get<unsigned>(), 1u << 22 | 3u << 12);
    EXPECT_EQ(gpu["cannot_decode_video_because"], "The GPU cannot decode video into images that export as dma-bufs");
    EXPECT_EQ(gpu["supports_video_maintenance2"], false);
    // Without video queues nothing can be supported, so each flag of each codec has to be present
    // and false.
    for (char const* codec : {"h264", "h265", "vp9", "av1"}) {
        EXPECT_EQ(keys_of(gpu[codec]), (std::vector<std::string>{"supported", "dpb_and_output_coincide", "dpb_and_output_distinct", "dpb_supports_drm_format_modifiers"}));
        for (auto const& [key, value] : gpu[codec].items())
            EXPECT_EQ(value, false) << codec << "." << key;
    }

    expect_bundled_ffmpeg_is_the_linked_one(report);
}

TEST(Quarrow, WithoutAVulkanDeviceReportsOnlyFFmpeg)
{
    // No driver at all, and a driver for hardware this machine lacks.
    for (std::string drivers : {"", "/usr/share/vulkan/icd.d/intel_icd.x86_64.json"}) {
        // parse_report expects status 0, so a machine without a usable GPU still counts as a
        // successful run; only the "gpu" object is left out.
        auto report = parse_report(run_probe(drivers));
        EXPECT_EQ(keys_of(report), top_level_keys(report, false)) << drivers;
        expect_bundled_ffmpeg_is_the_linked_one(report);
    }
}

TEST(Quarrow, PreferredGpuIsPickedOrReplacedWithAWarning)
{
    auto identity = identity_from_vulkaninfo(lavapipe_driver);
    // The cases below cut and double this string and count on its length.
    ASSERT_EQ(identity.size(), 64u);
    auto upper_case = identity;
    std::transform(upper_case.begin(), upper_case.end(), upper_case.begin(), [](unsigned char c) { return std::toupper(c); });

    struct Case {
        std::string gpu_device;
        std::string standard_error;
    };
    // In bytes, the replaced identities are 1, 16, 64 and 32 long. The 128 digits of the doubled
    // one are still accepted, while the 130 in MalformedGpuDeviceStopsBeforeAnyOutput are not. The
    // 64 zeros have the right length but match no device.
    Case const cases[]{
        {identity, ""},
        {upper_case, ""},
        // Empty means no preference.
        {"", ""},
        // Accepted, but no identity is one byte, 16 bytes or 64 bytes long.
        {"00", preferred_gpu_missing},
        {identity.substr(0, 32), preferred_gpu_missing},
        {identity + identity, preferred_gpu_missing},
        {std::string(64, '0'), preferred_gpu_missing},
    };
    for (auto const& test : cases) {
        // Gives the option and its value as two words; the test of malformed identities uses the
        // form with an equals sign.
        auto outcome = run_probe(lavapipe_driver, {"--gpu-device", test.gpu_device});
        EXPECT_EQ(outcome.standard_error, test.standard_error) << test.gpu_device;
        auto report = parse_report(outcome);
        // The driver has one device, so it is reported whether it was matched or only fell in as
        // the replacement. The warning alone tells the two apart.
        EXPECT_EQ(report["gpu"]["device_identity"], identity) << test.gpu_device;
    }
}

TEST(Quarrow, MalformedGpuDeviceStopsBeforeAnyOutput)
{
    std::string const digits_63(63, 'a');
    std::string const digits_130(130, '1');
    // Each value breaks one rule: 63 digits are an odd number, "0g" with 62 zeros has the right
    // length but a character that is no digit, 130 digits make 65 bytes, and "-1" has a sign.
    for (auto const& gpu_device : {digits_63, std::string("0g") + std::string(62, '0'), digits_130, std::string("-1")}) {
        // The equals sign ties "-1" to the option, so that it cannot be taken for an option of its
        // own.
        auto outcome = run_probe(lavapipe_driver, {"--gpu-device=" + gpu_device});
        EXPECT_EQ(outcome.exit_status, 1) << gpu_device;
        // The driver list is a working one, so the empty output shows that the identity is checked
        // before any of the report is written.
        EXPECT_EQ(outcome.standard_output, "") << gpu_device;
        EXPECT_EQ(outcome.standard_error, malformed_identity) << gpu_device;
    }
}

TEST(Quarrow, BadCommandLinePrintsUsageAndFails)
{
    // An unknown option, a stray word and an option without its value. The first entry names its
    // type in full because the type of the whole list is deduced from it.
    for (std::vector<std::string> arguments : {std::vector<std::string>{"--bogus"}, {"positional"}, {"--gpu-device"}}) {
        auto outcome = run_probe("", arguments);
        EXPECT_EQ(outcome.exit_status, 1) << arguments[0];
        EXPECT_EQ(outcome.standard_output, "") << arguments[0];
        EXPECT_NE(outcome.standard_error.find("--gpu-device identity"), std::string::npos) << arguments[0];
    }
}

TEST(Quarrow, SystemFFmpegIsDescribedWhenOneLoads)
{
    struct Case {
        std::string library;
        // If false, the fields after this one are not looked at, since the loop goes on to the
        // next case once the keys are checked.
        bool loads;
        bool shares_bundled_struct_layouts;
        // The system library's majors against the linked ones.
        int avcodec_major_offset;
        int avutil_major_offset;
    };
    // The directory macro has to expand to a string literal, because the compiler joins it to the
    // file name that follows.
    Case const cases[]{
        {LINKED_LIBAVCODEC, true, true, 0, 0},
        {FAKE_LIBAVCODEC_DIRECTORY "/libavcodec_oldest.so", true, false, -3, 0},
        {FAKE_LIBAVCODEC_DIRECTORY "/libavcodec_other_avutil.so", true, false, 0, 1},
        // Refused by the loader: too old to share anything with.
        {FAKE_LIBAVCODEC_DIRECTORY "/libavcodec_too_old.so", false, false, 0, 0},
    };
    for (auto const& test : cases) {
        auto report = parse_report(run_probe("", {}, [&] {
            // Set in the child, so each probe sees only the library of its own case.
            setenv("TARNWICK_SYSTEM_FFMPEG_LIBAVCODEC", test.library.c_str(), 1);
        }));
        std::vector<std::string> keys{"bundled_ffmpeg"};
        if (test.loads)
            keys.push_back("system_ffmpeg");
        // Has to stop the test on a mismatch. Looking up a missing key below would insert it, and
        // an insertion into an ordered_json can move its members and leave the reference to the
        // bundled entry dangling.
        ASSERT_EQ(keys_of(report), keys) << test.library;
        if (!test.loads)
            continue;

        auto const& bundled = report["bundled_ffmpeg"];
        auto const& system = report["system_ffmpeg"];
        EXPECT_EQ(keys_of(system), keys_of(bundled));
        EXPECT_EQ(system["shares_bundled_struct_layouts"], test.shares_bundled_struct_layouts) << test.library;
        // A version is packed as major << 16 | minor << 8 | micro, so the shift leaves the major:
        // 61 << 16 | 19 << 8 | 101 gives 61. Comparing the difference keeps the case free of the
        // linked release's number, so an offset of -3 then means 58.
        EXPECT_EQ((system["avcodec_version"].get<int>() >> 16) - (bundled["avcodec_version"].get<int>() >> 16), test.avcodec_major_offset) << test.library;
        EXPECT_EQ((system["avutil_version"].get<int>() >> 16) - (bundled["avutil_version"].get<int>() >> 16), test.avutil_major_offset) << test.library;
        // The same library, loaded a second time.
        if (test.library == LINKED_LIBAVCODEC) {
            EXPECT_EQ(system, bundled);
        }
    }
}

TEST(Quarrow, ReportThatCannotBeWrittenIsARuntimeError)
{
    auto outcome = run_probe("", {}, [] {
        // Every write to /dev/full fails with ENOSPC, which is 28 on Linux. It takes the place of
        // standard output in the child before the probe starts, so the probe inherits it and fails
        // when it writes the report.
        int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.standard_error, "\033[31;1mRuntime error\033[0m: write: No space left on device (errno=28)\n");
}
