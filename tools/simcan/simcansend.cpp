// simcansend <interface> <frame>: writes one frame, like can-utils' cansend.
#include "can/can_bus.h"

#include "usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] =
    "usage: simcansend <interface> <frame>\n"
    "Writes one frame on the CAN interface; ends with status 0 once it is written.\n";

}  // namespace

int main(int argc, char** argv) {
    namespace can = plateforme::can;
    // Help is checked first, so "-h" anywhere on the line wins over a wrong count of arguments.
    if (simcan::helpAsked(argc, argv)) return simcan::usage(kUsage, true);
    if (argc != 3) return simcan::usage(kUsage, false);
    can_frame frame;
    // The frame is parsed before the interface is opened, so malformed text fails without touching
    // the bus.
    if (!can::parseFrame(argv[2], frame)) {
        std::fprintf(stderr, "simcansend: malformed frame '%s'\n", argv[2]);
        return 1;
    }
    std::string reason;
    const auto endpoint = can::open(argv[1], &reason);
    if (!endpoint) {
        std::fprintf(stderr, "simcansend: %s\n", reason.c_str());
        return 1;
    }
    // A negative result leaves errno set, and strerror reports it.
    if (endpoint->write(frame) < 0) {
        std::fprintf(stderr, "simcansend: write on %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
