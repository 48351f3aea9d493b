#pragma once

#include "../Support/ServiceProcess.h"
#include <AK/NonnullOwnPtr.h>
#include <LibCore/LocalSocket.h>
#include <LibIPC/TransportSocket.h>
#include <string>
#include <utility>
#include <vector>

namespace OrvendelTest {

using TestSupport::ExitOutcome;

// The video decoding service, started the way the browser starts it.
class ServiceProcess : public TestSupport::ServiceProcess {
public:
    explicit ServiceProcess(std::vector<std::string> const& options, std::vector<std::pair<std::string, std::string>> const& environment = {})
        : TestSupport::ServiceProcess(ORVENDEL_EXECUTABLE, options, settings_of(environment))
    {
    }

    // The browser's end of the control socket, as a transport of the test's
    // own; the service process keeps running.
    NonnullOwnPtr<IPC::TransportSocket> take_control_transport()
    {
        auto socket = MUST(Core::LocalSocket::adopt_fd(release_control_socket()));
        MUST(socket->set_blocking(false));
        return IPC::TransportSocket::make(move(socket));
    }

private:
    static std::vector<TestSupport::EnvironmentSetting> settings_of(std::vector<std::pair<std::string, std::string>> const& environment)
    {
        std::vector<TestSupport::EnvironmentSetting> settings;
        for (auto const& [name, value] : environment)
            settings.push_back({name, value});
        return settings;
    }
};

}
