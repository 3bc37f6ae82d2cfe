// Real SocketCAN: one raw CAN socket per endpoint, bound to the interface, non-blocking so that
// a read can wait with a time limit.
#include "backends.h"

#include "system/command_runner.h"

#include <linux/can/raw.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace plateforme::can::socketcan {

namespace {

// Copies the name into a zeroed ifreq. A name of IFNAMSIZ bytes or more is refused with EINVAL,
// because ifr_name must keep room for the terminating zero that the memset provides.
bool fillInterfaceRequest(const std::string& interfaceName, ifreq& request) {
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) {
        errno = EINVAL;
        return false;
    }
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
    return true;
}

// Saves errno before building the message so that the string work cannot disturb it, and restores
// it so the caller still sees the errno of the call that failed.
std::unique_ptr<CanEndpoint> fail(std::string* error, const std::string& what) {
    const int saved = errno;
    if (error != nullptr) *error = what + ": " + std::strerror(saved);
    errno = saved;
    return nullptr;
}

class SocketCanEndpoint : public CanEndpoint {
public:
    SocketCanEndpoint(Fd socket, std::string name) : socket_(std::move(socket)), name_(std::move(name)) {}

    int fd() const override { return socket_.get(); }

    // An empty list passes a null pointer with length 0, which SocketCAN takes to mean that this
    // socket receives no frames at all.
    bool setFilters(const std::vector<can_filter>& filters) override {
        return setsockopt(socket_.get(), SOL_CAN_RAW, CAN_RAW_FILTER,
                          filters.empty() ? nullptr : filters.data(),
                          static_cast<socklen_t>(filters.size() * sizeof(can_filter))) == 0;
    }

    // Error frames reach this socket only for the error classes whose bits are set in mask.
    bool setErrorMask(can_err_mask_t mask) override {
        return setsockopt(socket_.get(), SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &mask, sizeof mask) == 0;
    }

    // The echeance is built once, before the loop, and each poll waits only for its remainingMs().
    // Reads interrupted or retried therefore share one timeoutMs between them.
    int read(can_frame& frame, int timeoutMs) override {
        const Echeance echeance(timeoutMs);
        for (;;) {
            const ssize_t got = ::read(socket_.get(), &frame, sizeof frame);
            // Success needs exactly one classic frame's worth of bytes, and the byte count (sizeof
            // can_frame) is what is returned.
            if (got == static_cast<ssize_t>(sizeof frame)) return static_cast<int>(got);
            if (got >= 0) {  // a CAN FD frame on a socket that never asked for them
                errno = EIO;
                return -1;
            }
            // The read comes first and poll only after EAGAIN, so a frame that is already queued
            // is returned without any wait. EINTR is retried in the same way.
            if (errno != EAGAIN && errno != EINTR) return -1;
            pollfd waiting{socket_.get(), POLLIN, 0};
            const int ready = poll(&waiting, 1, echeance.remainingMs());
            // A poll that returns 0 means the time is spent. It is reported as EAGAIN so the
            // caller can tell a time-out from a socket error. An interrupted poll loops back to
            // read.
            if (ready == 0) {
                errno = EAGAIN;
                return -1;
            }
            if (ready < 0 && errno != EINTR) return -1;
        }
    }

    uint32_t drops() const override {
        // The socket's memory figures hold the kernel's count of the frames it dropped.
        uint32_t figures[SK_MEMINFO_VARS] = {};
        socklen_t size = sizeof figures;
        // If the query fails, 0 is returned, which reads the same as no drops.
        if (getsockopt(socket_.get(), SOL_SOCKET, SO_MEMINFO, figures, &size) < 0) return 0;
        return figures[SK_MEMINFO_DROPS];
    }

    int write(const can_frame& frame) override {
        const ssize_t sent = ::write(socket_.get(), &frame, sizeof frame);
        // A partial write count is passed back unchanged and is not retried.
        return sent < 0 ? -1 : static_cast<int>(sent);
    }

    const std::string& interfaceName() const override { return name_; }

private:
    Fd socket_;
    std::string name_;
};

}  // namespace

std::unique_ptr<CanEndpoint> open(const std::string& interfaceName, std::string* error) {
    ifreq request;
    if (!fillInterfaceRequest(interfaceName, request)) return fail(error, "interface name '" + interfaceName + "'");
    // SOCK_NONBLOCK lets read() return EAGAIN and then wait through poll with a limit, instead of
    // blocking with no end.
    Fd socket(::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW));
    if (!socket.valid()) return fail(error, "CAN socket for " + interfaceName);
    // SIOCGIFINDEX turns the name in request into the interface index that bind needs. It fails
    // when no such interface exists.
    if (ioctl(socket.get(), SIOCGIFINDEX, &request) < 0) return fail(error, "interface " + interfaceName);
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = request.ifr_ifindex;
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return fail(error, "bind to " + interfaceName);
    return std::make_unique<SocketCanEndpoint>(std::move(socket), interfaceName);
}

// Runs "ip link set <name> up|down" with a time limit. On failure, reason receives the described
// command and result, and errno is set to EIO so that errno-checking callers also see a failure.
bool setInterfaceUp(const std::string& interfaceName, bool up, std::string* reason) {
    const std::vector<std::string> argv{"ip", "link", "set", interfaceName, up ? "up" : "down"};
    CommandOptions options;
    options.timeout = kInterfaceCommandTimeout;
    const CommandResult result = runMachineCommand(argv, options);
    if (result.succeeded()) return true;
    if (reason != nullptr) *reason = describe(argv, result);
    errno = EIO;
    return false;
}

bool interfaceUp(const std::string& interfaceName) {
    ifreq request;
    if (!fillInterfaceRequest(interfaceName, request)) return false;
    // Interface flags are asked through any socket; an IPv4 one exists on every kernel.
    const Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // A socket that cannot be opened or an ioctl that fails both read as "down".
    return socket.valid() && ioctl(socket.get(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0;
}

}  // namespace plateforme::can::socketcan
