// simcandump <interface> [-n count] [-t timeout_ms] [-e errmask_hex] [id:mask | id~mask ...]
// Prints every received frame as "  <interface>  <frame>", one flushed line each (scripts read
// them as they come), and "  <interface>  interface down" / "interface up" on those events. Ends
// after count frames or timeout_ms milliseconds, with status 0. Filters are candump's: hexadecimal
// id and mask, an 8-digit id is extended, '~' inverts. Once listening it says so on stderr, so that
// a script knows when it may start sending.
#include "can/can_bus.h"

#include "hex_argument.h"
#include "usage.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace can = plateforme::can;

namespace {

constexpr char kUsage[] =
    "usage: simcandump <interface> [-n count] [-t timeout_ms] [-e errmask_hex] [id:mask|id~mask ...]\n"
    "Prints each frame received on the CAN interface as \"  <interface>  <frame>\", one line each,\n"
    "and \"  <interface>  interface down\" or \"interface up\" when the interface changes; once it\n"
    "listens it says \"simcandump: listening on <interface>\" on standard error.\n"
    "  -n count        end after count frames (status 0)\n"
    "  -t timeout_ms   end after timeout_ms milliseconds (status 0)\n"
    "  -e errmask_hex  error classes received (linux/can/error.h: 40 bus-off, 4 controller); none\n"
    "                  by default\n"
    "  id:mask         receive the frames whose identifier & mask equals id & mask (hexadecimal; an\n"
    "                  8-digit id is extended); id~mask receives the others. Without a filter, every\n"
    "                  data frame.\n";

int usage() { return simcan::usage(kUsage, false); }

bool parseFilter(const std::string& text, can_filter& filter) {
    const size_t separator = text.find_first_of(":~");
    uint32_t id = 0;
    uint32_t mask = 0;
    if (separator == std::string::npos || !simcan::parseHex(text.substr(0, separator), id) ||
        !simcan::parseHex(text.substr(separator + 1), mask))
        return false;
    filter.can_id = id;
    if (separator == 8) filter.can_id |= CAN_EFF_FLAG;
    if (text[separator] == '~') filter.can_id |= CAN_INV_FILTER;
    filter.can_mask = mask & ~CAN_ERR_FLAG;
    return true;
}

bool parseCount(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (simcan::helpAsked(argc, argv)) return simcan::usage(kUsage, true);
    if (argc < 2) return usage();
    const std::string interfaceName = argv[1];
    long count = -1;      // no limit
    long timeoutMs = -1;  // no limit
    uint32_t errorMask = 0;
    std::vector<can_filter> filters;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "-n") {
            if (!hasValue || !parseCount(argv[++i], count)) return usage();
        } else if (argument == "-t") {
            if (!hasValue || !parseCount(argv[++i], timeoutMs)) return usage();
        } else if (argument == "-e") {
            if (!hasValue || !simcan::parseHex(argv[++i], errorMask)) return usage();
        } else {
            can_filter filter;
            if (!parseFilter(argument, filter)) return usage();
            filters.push_back(filter);
        }
    }

    std::string reason;
    const auto endpoint = can::open(interfaceName, &reason);
    if (!endpoint) {
        std::fprintf(stderr, "simcandump: %s\n", reason.c_str());
        return 1;
    }
    if ((!filters.empty() && !endpoint->setFilters(filters)) || !endpoint->setErrorMask(errorMask)) {
        std::fprintf(stderr, "simcandump: filters on %s: %s\n", interfaceName.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "simcandump: listening on %s\n", interfaceName.c_str());

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool down = false;
    for (long received = 0; count < 0 || received < count;) {
        // The descriptor also wakes when the interface goes down or up, which read() alone does
        // not report for "up": waiting here lets the loop look at the interface after each wake.
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::max<long>(0, left.count()));
        }
        pollfd waiting{endpoint->fd(), POLLIN, 0};
        const int ready = poll(&waiting, 1, waitMs);
        if (ready == 0) break;
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "simcandump: poll: %s\n", std::strerror(errno));
            return 1;
        }
        can_frame frame;
        if (endpoint->read(frame, 0) >= 0) {
            std::printf("  %s  %s\n", interfaceName.c_str(), can::formatFrame(frame).c_str());
            ++received;
        } else if (errno == ENETDOWN) {
            std::printf("  %s  interface down\n", interfaceName.c_str());
            down = true;
        } else if (errno != EAGAIN) {
            std::fprintf(stderr, "simcandump: read on %s: %s\n", interfaceName.c_str(), std::strerror(errno));
            return 1;
        }
        if (down && can::interfaceUp(interfaceName)) {
            std::printf("  %s  interface up\n", interfaceName.c_str());
            down = false;
        }
        // A dump that could not be written is no dump: the script must not take it for one.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "simcandump: standard output: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
