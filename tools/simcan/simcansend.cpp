// simcansend <interface> <frame>: writes one frame, like can-utils' cansend.
#include "can/can_bus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    namespace can = plateforme::can;
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: simcansend <interface> <frame>\n"
                     "  frame: 123#DEADBEEF, 1400500#0000000000320000 (extended), 123#R (remote), 123#\n");
        return 1;
    }
    can_frame frame;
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
    if (endpoint->write(frame) < 0) {
        std::fprintf(stderr, "simcansend: write on %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
