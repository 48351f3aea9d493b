/*
 * Tests reading a description from standard input and printing one to standard output. Each call
 * runs in a child process, so that the child's descriptors can be replaced without touching those
 * of the test runner. The parent then compares the captured output with the expected JSON, encoded
 * line or error text.
 */
#include "ServiceTestHelpers.h"
#include <ChildProcess.h>
#include <LibWebRTC/Service/SessionDescriptionBase64.h>
#include <LibWebRTC/Service/SessionDescriptionStdio.h>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using webrtc::RTCSdpType;
using webrtc::RTCSessionDescription;

namespace {

RTCSessionDescription const answer{RTCSdpType::Answer, ak::String{"v=0\r\ns=- \xC3\xA9\r\n"}};

// Runs read_session_description_from_stdin in a child whose standard input
// is a pipe holding the bytes, and returns what it read or its error.
std::string read_in_child(std::string const& input, bool close_stdin = false)
{
    // Status 2 means the pipe could not be set up. The parent expects 0, so such a failure is not
    // mistaken for a result of the reader.
    auto const outcome = TestSupport::run_in_child([&] {
        int fds[2];
        if (::pipe(fds) != 0)
            _exit(2);
        // The input is written before anyone reads, so it has to fit in the pipe's buffer or this
        // call would block for good. The write end is closed next, which lets the reader see end
        // of input when the text has no newline.
        if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            _exit(2);
        ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        // Closing the descriptor, unlike giving an empty pipe, makes the read itself fail.
        if (close_stdin)
            ::close(STDIN_FILENO);
        // Values and errors both go to standard output, the latter behind "error: ", so one
        // returned string can stand for either outcome.
        auto description = webrtc::read_session_description_from_stdin();
        if (description.is_error())
            std::printf("error: %s", description.error().text().c_str());
        else
            std::printf("%s", description.value().to_json().c_str());
    });
    EXPECT_EQ(outcome.exit_status, 0);
    return outcome.standard_output;
}

}

TEST(SessionDescriptionStdio, ReadsOneLineOfStandardInput)
{
    auto const line = text_of(webrtc::encode_session_description_base64(answer));
    auto const json = text_of(answer.to_json());
    struct Case {
        std::string input;
        std::string outcome;
    };
    // Only the first line counts: text after it is ignored, and a blank first line is an error
    // even when a good line follows. A missing final newline is accepted. Invalid UTF-8 is
    // reported as a read error, before any base64 decoding.
    Case const cases[] = {
        {line + "\n", json},
        {line, json},
        {"  " + line + " \r\n", json},
        {line + "\nnot base64\n", json},
        {"   \n" + line + "\n", "error: empty SDP on stdin"},
        {"", "error: empty SDP on stdin"},
        {"\xFF\n", "error: read sdp from stdin: stream did not contain valid UTF-8"},
        {"WzFd\n", "error: json decode: invalid type: integer `1`, expected enum RTCSdpType at line 1 column 2"},
        {"e30\n", "error: base64 decode: invalid length or missing padding"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(read_in_child(test_case.input), test_case.outcome) << testing::PrintToString(test_case.input);
    EXPECT_EQ(read_in_child("", true), "error: read sdp from stdin: Bad file descriptor");
}

TEST(SessionDescriptionStdio, PrintedLineReadsBackAsTheDescription)
{
    auto const printed = TestSupport::run_in_child([] {
        if (webrtc::print_session_description(answer).is_error())
            _exit(1);
    });
    ASSERT_EQ(printed.exit_status, 0);
    EXPECT_EQ(printed.standard_output, text_of(webrtc::encode_session_description_base64(answer)) + "\n");
    // The printed text is fed back with its newline, just as it would arrive through a shell pipe.
    EXPECT_EQ(read_in_child(printed.standard_output), text_of(answer.to_json()));
}

TEST(SessionDescriptionStdio, PrintingReportsAFailedWrite)
{
    auto const outcome = TestSupport::run_in_child([] {
        // On Linux every write to /dev/full fails with ENOSPC, which stands in for a full disk.
        int const full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        // The error has to come from this call, so output left in a buffer until the process exits
        // would make the test fail.
        auto const printed = webrtc::print_session_description(answer);
        // Standard output now leads to the full device, so the outcome is sent through standard
        // error.
        std::fprintf(stderr, "%s", printed.is_error() ? printed.error().text().c_str() : "printed");
    });
    EXPECT_EQ(outcome.standard_error, "No space left on device");
}
