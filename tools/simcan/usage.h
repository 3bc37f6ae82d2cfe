#pragma once
// Usage of the simcan tools: each tool's own lines, then the frame syntax and the bus they share.
// Asked for ("-h" or "--help" anywhere on the line), it goes to standard output with status 0; after
// a wrong command line, to standard error with status 1.

#include <cstdio>
#include <cstring>

namespace simcan {

constexpr char kFrameSyntax[] =
    "Frames are written <id>#<data>: the identifier in hexadecimal (1 to 3 digits up to 7FF: a\n"
    "standard frame; otherwise up to 8 digits: an extended one), then 0 to 8 data bytes as pairs\n"
    "of hexadecimal digits: 123#DEADBEEF, 1400500#0000000000320000 (extended), 123#R (remote\n"
    "request), 123# (no data). Error frames read 20000040#0000000000000000 (bus-off).\n";

constexpr char kBus[] =
    "Bus: with the environment variable CAN_SIM_DIR set, the simulated bus in that folder, shared\n"
    "by every process that opens the same interface name there; without it, real SocketCAN.\n";

inline bool helpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

// Prints the usage; returns the exit status (1 as well when the usage could not be written).
inline int usage(const char* ownLines, bool asked) {
    std::FILE* out = asked ? stdout : stderr;
    std::fputs(ownLines, out);
    std::fputs(kFrameSyntax, out);
    std::fputs(kBus, out);
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    return asked && written ? 0 : 1;
}

}  // namespace simcan
