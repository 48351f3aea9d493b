#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <LibWebRTC/FFI/Service.h>
#include <LibWebRTC/Service/BeforeSandbox.h>
#include <LibWebRTC/Service/ServiceEntry.h>

// The service's second half reports its panics through the first half, with
// readable backtraces, from before main on.
[[maybe_unused]] static bool const s_panic_reporting_installed = (ak::install_first_half_panic_reporting(), true);

void webrtc_service_prepare_before_sandbox()
{
    ak::guard_entry_point([] { webrtc::run_before_sandbox_hooks(); });
}

int webrtc_service_entry(uint8_t const* mach_server_name, size_t mach_server_name_length, bool network_enabled)
{
    return ak::guard_entry_point([&] {
        auto const name = ak::slice_from_raw_parts(mach_server_name, mach_server_name_length);
        return webrtc::service_entry({reinterpret_cast<char const*>(name.data()), name.size()}, network_enabled);
    });
}
