// Chooses the back end: the simulated bus as soon as CAN_SIM_DIR is set (a value that is not a
// folder makes every open fail with a reason, rather than silently reaching real hardware from a
// misconfigured test), real SocketCAN otherwise.
#include "backends.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plateforme::can {

namespace {
const char* simDir() {
    const char* dir = std::getenv("CAN_SIM_DIR");
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}
}  // namespace

bool simulationActive() { return simDir() != nullptr; }

std::unique_ptr<CanEndpoint> open(const std::string& interfaceName, std::string* error) {
    if (const char* dir = simDir()) return sim::open(dir, interfaceName, error);
    auto endpoint = socketcan::open(interfaceName, error);
    // A machine without the station's CAN hardware (a developer's PC) is told of the simulated bus.
    if (!endpoint && error != nullptr)
        *error += " (without CAN hardware, set CAN_SIM_DIR to a folder for the simulated bus, as "
                  "scripts/run-station.sh does with <root>/can)";
    return endpoint;
}

bool setInterfaceUp(const std::string& interfaceName, bool up, std::string* reason) {
    const char* dir = simDir();
    if (dir == nullptr) return socketcan::setInterfaceUp(interfaceName, up, reason);
    const bool done = sim::setInterfaceUp(dir, interfaceName, up);
    if (!done && reason != nullptr) *reason = std::strerror(errno);
    return done;
}

bool interfaceUp(const std::string& interfaceName) {
    if (const char* dir = simDir()) return sim::interfaceUp(dir, interfaceName);
    return socketcan::interfaceUp(interfaceName);
}

bool injectErrorFrame(const std::string& interfaceName, const can_frame& errorFrame) {
    if (const char* dir = simDir()) return sim::injectErrorFrame(dir, interfaceName, errorFrame);
    errno = EOPNOTSUPP;
    return false;
}

}  // namespace plateforme::can
