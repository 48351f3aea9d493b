/*
 * Tests which libavcodec a process ends up using: one named by an environment variable, or the
 * first candidate that adds a codec to those already available. Fake libraries with known
 * behaviour stand in for real ones, and the outcome is identified by the file that the chosen
 * functions come from. Most of this runs in child processes, because loaded libraries, the
 * environment and the one-time decision belong to a process. The children print their result, and
 * the parent compares the text.
 */
#include "FakeLibavcodec/FakeLibavcodecs.h"
#include <AK/ByteString.h>
#include <AK/Vector.h>
#include <ChildProcess.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpeg.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Media::FFmpeg;
using namespace FakeLibavcodecs;

namespace {

constexpr char const* override_variable = "TARNWICK_SYSTEM_FFMPEG_LIBAVCODEC";

// Where the kept library's code comes from, or "none".
std::string describe(SystemFFmpegLibrary const* library)
{
    if (!library)
        return "none";
    return file_of(reinterpret_cast<void const*>(library->functions().avcodec_version));
}

}

TEST(SystemFFmpeg, ChoosesTheOverrideAloneOrTheFirstCandidateThatAddsACodec)
{
    auto const missing = path_of("missing");
    auto const adds_nothing = path_of("decodes_nothing");
    auto const adds_h264 = path_of("decodes_h264");
    struct Case {
        char const* name;
        std::optional<std::string> override_path;
        std::vector<std::string> candidates;
        std::string kept;
        std::string debug_log;
    };
    // Rows with an override also offer a candidate that would be kept by a search, which shows
    // that a bad override never falls back to searching. An override is kept even if it adds
    // nothing, while a search passes such a library over. Failures during a search stay out of the
    // log; failures of an override are logged. The missing path appears twice because the loader's
    // own message starts with it too.
    std::vector<Case> const cases = {
        {"override naming a missing file", missing, {adds_h264}, "none",
            "SystemFFmpeg: Could not load " + missing + ": " + missing + ": cannot open shared object file: No such file or directory\n"},
        {"relative override", std::string("libavcodec.so.59"), {adds_h264}, "none",
            "SystemFFmpeg: TARNWICK_SYSTEM_FFMPEG_LIBAVCODEC must be an absolute path\n"},
        {"empty override", std::string(), {adds_h264}, "none",
            "SystemFFmpeg: TARNWICK_SYSTEM_FFMPEG_LIBAVCODEC must be an absolute path\n"},
        {"override that adds nothing", adds_nothing, {adds_h264}, adds_nothing, ""},
        {"override that fails a check", path_of("without_avcodec_version"), {adds_h264}, "none",
            "SystemFFmpeg: " + path_of("without_avcodec_version") + " does not provide avcodec_version\n"},
        {"search", std::nullopt, {missing, path_of("too_new"), adds_nothing, adds_h264, path_of("oldest")}, adds_h264, ""},
        {"search without a codec to add", std::nullopt, {adds_nothing, path_of("knows_no_codecs")}, "none", ""},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // A fresh child starts without the libraries of earlier rows, and its output can be
        // compared as a whole.
        auto outcome = TestSupport::run_in_child([&] {
            // A base that decodes nothing, so that a candidate can add a codec.
            auto base = MUST(SystemFFmpegLibrary::try_load(ByteString(path_of("knows_no_codecs").c_str())));
            Vector<ByteString> candidates;
            for (auto const& candidate : test_case.candidates)
                candidates.append(ByteString(candidate.c_str()));
            Optional<StringView> override_path;
            // An empty string is still an override and is refused as not absolute; only an absent
            // value starts the search.
            if (test_case.override_path.has_value())
                override_path = StringView(test_case.override_path->c_str(), test_case.override_path->size());

            auto library = SystemFFmpeg::choose_library(override_path, base->functions(), candidates.span());
            printf("%s\n", describe(library.ptr()).c_str());
            // Candidates that were passed over are closed again.
            if (is_loaded(adds_nothing) && describe(library.ptr()) != adds_nothing)
                printf("%s stayed loaded\n", adds_nothing.c_str());
        });
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.standard_output, test_case.kept + "\n");
        EXPECT_EQ(outcome.standard_error, test_case.debug_log);
    }
}

TEST(SystemFFmpeg, DecidesOncePerProcess)
{
    struct Case {
        char const* first_override;
        char const* second_override;
        std::string kept;
    };
    // The second override would be usable in both rows, so seeing the first result again shows
    // that the later call changes nothing. That holds for a failed first attempt as well: "none"
    // is final too.
    Case const cases[] = {
        {"decodes_nothing", "decodes_h264", path_of("decodes_nothing")},
        {"missing", "decodes_h264", "none"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.first_override);
        auto outcome = TestSupport::run_in_child([&] {
            // Before load_for_process() has run, library() gives null.
            printf("before: %s\n", describe(SystemFFmpeg::library()).c_str());
            setenv(override_variable, path_of(test_case.first_override).c_str(), 1);
            SystemFFmpeg::load_for_process();
            setenv(override_variable, path_of(test_case.second_override).c_str(), 1);
            SystemFFmpeg::load_for_process();
            printf("after: %s\n", describe(SystemFFmpeg::library()).c_str());
        });
        EXPECT_EQ(outcome.standard_output, "before: none\nafter: " + test_case.kept + "\n");
    }
}

TEST(SystemFFmpeg, SearchesTheSupportedSonamesWithoutAnOverride)
{
    // The list runs from the linked major down to three below it, so the newest soname is tried
    // first.
    auto const sonames = SystemFFmpeg::default_sonames();
    ASSERT_EQ(sonames.size(), 4u);
    EXPECT_EQ(sonames[0], ByteString::formatted("libavcodec.so.{}", LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(sonames[3], ByteString::formatted("libavcodec.so.{}", LIBAVCODEC_VERSION_MAJOR - 3));

    // No libavcodec here adds a codec to the linked one: Debian's is the
    // linked one in the main build, and the bundled FFmpeg of the GPU build
    // knows every codec.
    auto outcome = TestSupport::run_in_child([] {
        unsetenv(override_variable);
        SystemFFmpeg::load_for_process();
        printf("%s\n", describe(SystemFFmpeg::library()).c_str());
    });
    EXPECT_EQ(outcome.standard_output, "none\n");
    EXPECT_EQ(outcome.standard_error, "");
}

namespace {

// Standard error is merged into the text, so an unexpected log line also breaks the comparison.
// Long lines arrive in pieces of at most 255 characters and are joined again.
std::string run_choice_helper(std::string const& program)
{
    auto const command = program + " 2>&1";
    FILE* output = popen(command.c_str(), "r");
    if (!output)
        return "popen failed";
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), output))
        text += buffer;
    pclose(output);
    return text;
}

}

TEST(SystemFFmpeg, IgnoresTheOverrideInAProcessWithRaisedPrivileges)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a set-group-id program needs root";

    // The variable is set in this process because the program started by popen inherits it.
    setenv(override_variable, path_of("decodes_h264").c_str(), 1);
    auto const expected_major = "libavcodec major " + std::to_string(LIBAVCODEC_VERSION_MAJOR) + "\n";
    // This run is the control: with ordinary privileges the override is followed, so the different
    // answer below comes from the set-group-id bit.
    EXPECT_EQ(run_choice_helper(SYSTEM_FFMPEG_CHOICE_HELPER), expected_major);

    // The same program, made set-group-id to a group without privileges, so
    // that the loader starts it with AT_SECURE.
    char directory[] = "/tmp/system-ffmpeg-choice-XXXXXX";
    ASSERT_TRUE(mkdtemp(directory));
    auto const privileged = std::string(directory) + "/SystemFFmpegChoiceHelper";
    auto const copy = "cp " + std::string(SYSTEM_FFMPEG_CHOICE_HELPER) + " " + privileged;
    ASSERT_EQ(system(copy.c_str()), 0);
    ASSERT_EQ(chmod(directory, 0755), 0);
    ASSERT_EQ(chown(privileged.c_str(), 0, 65534), 0);
    // The mode has to come after chown, since Linux clears the set-group-id bit of an executable
    // when its owner or group is changed.
    ASSERT_EQ(chmod(privileged.c_str(), 02755), 0);
    EXPECT_EQ(run_choice_helper(privileged), "no library\n");

    unsetenv(override_variable);
    // The file goes first, as rmdir removes only empty directories.
    unlink(privileged.c_str());
    rmdir(directory);
}
