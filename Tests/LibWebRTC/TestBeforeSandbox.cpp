#include <LibWebRTC/FFI/Service.h>
#include <LibWebRTC/Service/BeforeSandbox.h>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string s_calls;

}

// Libraries register from their static initialisation; the program runs the
// hooks once, through its flat entry, before it sandboxes itself.
TEST(BeforeSandbox, HooksRunOnceInTheOrderTheyWereRegistered)
{
    webrtc::register_before_sandbox_hook([] { s_calls += "first "; });
    webrtc::register_before_sandbox_hook([] { s_calls += "second "; });
    webrtc_service_prepare_before_sandbox();
    webrtc_service_prepare_before_sandbox();
    EXPECT_EQ(s_calls, "first second ");
}
