#pragma once
// CAN interface access for every program of the station (main program, the CAN library, the
// patch tool). One API, two back ends:
//   - real SocketCAN (raw CAN sockets on the named interface) when CAN_SIM_DIR is unset;
//   - a user-space bus shared by every process that opens the same interface name under the
//     directory named by CAN_SIM_DIR, with the kernel's semantics: 16-byte struct can_frame,
//     CAN_EFF_FLAG for extended identifiers, filters (id & mask) == (fid & mask), an error-frame
//     mask, each frame delivered to every other open endpoint and never back to its sender.
// Both back ends give a pollable file descriptor, so a QSocketNotifier or poll() works alike.

#include <linux/can.h>
#include <linux/can/error.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plateforme::can {

// True when CAN_SIM_DIR is set: every open goes to the simulated bus.
bool simulationActive();

// One thread may read while another writes; filters and the error mask may be set from any
// thread. Open endpoints in the process that uses them (after a fork, not before).
class CanEndpoint {
public:
    virtual ~CanEndpoint() = default;

    // Pollable descriptor: readable when a frame (or an interface event) is waiting.
    virtual int fd() const = 0;

    // Receive filters, as CAN_RAW_FILTER. An empty list receives no data frame at all.
    // Until this is called every data frame is received (the kernel's default filter).
    virtual bool setFilters(const std::vector<can_filter>& filters) = 0;

    // Error frames wanted, as CAN_RAW_ERR_FILTER (CAN_ERR_BUSOFF, CAN_ERR_CRTL, ...); 0 (the
    // default) receives none.
    virtual bool setErrorMask(can_err_mask_t mask) = 0;

    // Reads one frame. Returns sizeof(can_frame) on success, -1 with errno set otherwise:
    // EAGAIN/EWOULDBLOCK when nothing is waiting and timeoutMs is 0 (or ran out), ENETDOWN
    // once when the interface went down since the last read.
    // timeoutMs < 0 waits without limit.
    virtual int read(can_frame& frame, int timeoutMs = -1) = 0;

    // Frames lost so far because they came while this endpoint's receive queue was full (a reader
    // slower than the bus), as the kernel counts them for a socket: only frames that the filters
    // and the error mask take. Wraps around past 2^32 as the kernel's count does.
    virtual uint32_t drops() const = 0;

    // Writes one frame to the bus. Returns sizeof(can_frame) on success, -1 with errno set
    // otherwise (ENETDOWN while the interface is down; on the simulated bus, EMFILE and the like
    // when the endpoints of the interface cannot be listed, and the frame went to nobody).
    virtual int write(const can_frame& frame) = 0;

    // Interface name this endpoint was opened on.
    virtual const std::string& interfaceName() const = 0;
};

// Opens an endpoint on the interface (for instance "can0"). Returns nullptr with errno set
// and a readable reason in *error (when error is not null) on failure.
std::unique_ptr<CanEndpoint> open(const std::string& interfaceName, std::string* error = nullptr);

// Bound of the command that takes a real interface down or up: one that hangs is killed then
// and the step fails, so that its caller (a CAN thread) goes on.
constexpr std::chrono::seconds kInterfaceCommandTimeout{3};

// Takes the interface down or brings it back up. On the simulated bus the change is seen by
// every endpoint of every process (reads return ENETDOWN once, writes fail while down).
// On real SocketCAN the command runner runs "ip link set <if> down|up" (a machine-acting
// command, so under STATION_ROOT it resolves to <root>/sbin/ip), for kInterfaceCommandTimeout
// at most. On failure, *reason (when reason is not null) says why: the command and its outcome
// ("ip link set can0 down : timed out"), or on the simulated bus the system error.
bool setInterfaceUp(const std::string& interfaceName, bool up, std::string* reason = nullptr);

// Simulated bus only: true when the interface is up. On real SocketCAN: reads the IFF_UP flag.
bool interfaceUp(const std::string& interfaceName);

// Simulated bus only: delivers an error frame (can_id with CAN_ERR_FLAG and the error class
// bits, data bytes as in linux/can/error.h) to every endpoint whose error mask matches.
// Returns false on real SocketCAN, where only the controller raises error frames.
bool injectErrorFrame(const std::string& interfaceName, const can_frame& errorFrame);

// Frame text as can-utils write it: "1400500#0000000000320000" (3 hex digits for a standard
// identifier, 8 for an extended one, then the data bytes); "123#R" for a remote request.
std::string formatFrame(const can_frame& frame);
// Parses the same syntax; false on a malformed text.
bool parseFrame(const std::string& text, can_frame& frame);

}  // namespace plateforme::can
