// simcanctl <interface> down|up|busoff|crtl <data1hex>: takes the interface down or up, or raises
// a bus-off or controller-problem error frame (data[1] as in linux/can/error.h), so that the
// restart paths of the programs can be driven from scripts.
#include "can/can_bus.h"

#include "hex_argument.h"
#include "usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kUsage[] =
    "usage: simcanctl <interface> down|up|busoff|crtl <data1hex>\n"
    "Takes the CAN interface down or up, or raises an error frame on it: busoff (class 40),\n"
    "crtl (controller problem, class 4, data byte 1 = data1hex as in linux/can/error.h: 01 receive\n"
    "overflow, 04/08 warning, 10/20 error-passive). Error frames need the simulated bus.\n";

}  // namespace

int main(int argc, char** argv) {
    namespace can = plateforme::can;
    if (simcan::helpAsked(argc, argv)) return simcan::usage(kUsage, true);
    const std::string command = argc >= 3 ? argv[2] : "";
    const bool withData = command == "crtl";
    uint32_t data1 = 0;
    if (argc != (withData ? 4 : 3) || (command != "down" && command != "up" && command != "busoff" && !withData) ||
        (withData && (!simcan::parseHex(argv[3], data1) || data1 > 0xFF)))
        return simcan::usage(kUsage, false);
    const std::string interfaceName = argv[1];
    bool done = false;
    if (command == "down" || command == "up") {
        done = can::setInterfaceUp(interfaceName, command == "up");
    } else {
        can_frame error{};
        error.can_id = CAN_ERR_FLAG | (withData ? CAN_ERR_CRTL : CAN_ERR_BUSOFF);
        error.len = CAN_ERR_DLC;
        error.data[1] = static_cast<__u8>(data1);
        done = can::injectErrorFrame(interfaceName, error);
    }
    if (!done) {
        std::fprintf(stderr, "simcanctl: %s on %s: %s\n", command.c_str(), interfaceName.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
