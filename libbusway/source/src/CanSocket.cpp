#include "CanSocket.h"

#include "Log.h"

#include "can/can_bus.h"
#include "system/log_throttle.h"

#include <cerrno>
#include <chrono>
#include <net/if.h>
#include <poll.h>
#include <vector>

namespace {

// A socket that keeps failing would write a read failure line at every attempt.
constexpr std::chrono::seconds kReadFailureLogInterval{10};

enum class Wait { Ready, TimedOut, Failed, Woken };

// End of a wait given in whole seconds; negative: no limit.
class Deadline {
public:
    explicit Deadline(int timeoutSeconds)
        : unlimited_(timeoutSeconds < 0), end_(Clock::now() + std::chrono::seconds(unlimited_ ? 0 : timeoutSeconds))
    {
    }

    // Milliseconds left for poll(): -1 without limit, 0 once passed.
    int remainingMs() const
    {
        if (unlimited_)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool unlimited_;
    Clock::time_point end_;
};

// Waits until fd is ready for `events`, at most `timeoutMs` (-1: no limit), or until wakeFd
// (when not -1) becomes readable. poll() rather than select(): any descriptor value works.
Wait waitFor(int fd, short events, int timeoutMs, int wakeFd)
{
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? Wait::Ready : Wait::Failed;  // a signal: the caller tries again
    if (fds[1].revents != 0)
        return Wait::Woken;
    return ready == 0 ? Wait::TimedOut : Wait::Ready;
}

bool nothingYet()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Longest single wait for room to write: a CAN socket whose transmit queue is full answers
// ENOBUFS and may report itself writable at once, so the attempts are spaced out.
constexpr int kWriteRetryMs = 10;

}  // namespace

struct CanSocket::Private {
    std::unique_ptr<plateforme::can::CanEndpoint> endpoint;
    int wakeFd = -1;
    plateforme::LogThrottle readFailures{kReadFailureLogInterval};

    bool readFailureLineAllowed() { return readFailures.allow(plateforme::LogThrottle::Clock::now()); }
};

CanSocket::CanSocket(Config* config) : config_(config), d_(std::make_unique<Private>())
{
}

CanSocket::~CanSocket() = default;

int CanSocket::Open(const std::string& interfaceName)
{
    Close();
    interfaceName_ = interfaceName;
    // The kernel's interface-name field holds 15 characters and the terminating zero; a longer
    // name would be cut and could name another interface.
    if (interfaceName.size() >= IFNAMSIZ) {
        BUSWAY_LOG(LOG_ERR, "Interface name is too long (%zu characters, %d at most)", interfaceName.size(),
                   IFNAMSIZ - 1);
        return -1;
    }
    d_->endpoint = plateforme::can::open(interfaceName);
    if (d_->endpoint)
        return 1;
    // The bus layer creates, looks up and binds in one call; its errno tells which step failed.
    switch (errno) {
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case EINVAL:
        BUSWAY_LOG(LOG_INFO, "Cannot get CAN interface index");
        break;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EACCES:
    case EPERM:
        BUSWAY_LOG(LOG_ERR, "Cannot open CAN socket");
        break;
    default:
        BUSWAY_LOG(LOG_INFO, "Cannot get bind CAN socket and parameters");
        break;
    }
    return -1;
}

void CanSocket::Close()
{
    d_->endpoint.reset();
}

int CanSocket::ConfigureFilters(can_filter* table, int count)
{
    if (!d_->endpoint || count < 0 || (count > 0 && table == nullptr) ||
        !d_->endpoint->setFilters(std::vector<can_filter>(table, table + count))) {
        BUSWAY_LOG(LOG_ERR, "Cannot apply reception filters");
        return -1;
    }
    return 1;
}

int CanSocket::NonBlockingWrite(can_frame* frame, int timeout)
{
    if (!d_->endpoint) {
        BUSWAY_LOG(LOG_ERR, "Write failed");
        return -1;
    }
    const Deadline deadline(timeout);
    for (;;) {
        if (d_->endpoint->write(*frame) == static_cast<int>(sizeof(can_frame)))
            return 1;
        if (!nothingYet() && errno != ENOBUFS) {
            BUSWAY_LOG(LOG_ERR, "Write failed");
            return -1;
        }
        // The transmit queue is full: wait for room until the deadline.
        const int remaining = deadline.remainingMs();
        if (remaining == 0) {
            BUSWAY_LOG(LOG_ERR, "Write timeout has been reached");
            return -1;
        }
        const int slice = remaining < 0 || remaining > kWriteRetryMs ? kWriteRetryMs : remaining;
        if (waitFor(d_->endpoint->fd(), POLLOUT, slice, -1) == Wait::Failed) {
            BUSWAY_LOG(LOG_ERR, "Write select failed");
            return -1;
        }
    }
}

int CanSocket::NonBlockingRead(can_frame* frame, int timeout)
{
    if (!d_->endpoint) {
        if (d_->readFailureLineAllowed())
            BUSWAY_LOG(LOG_ERR, "Read failed");
        return -1;
    }
    const Deadline deadline(timeout);
    for (;;) {
        switch (waitFor(d_->endpoint->fd(), POLLIN, deadline.remainingMs(), d_->wakeFd)) {
        case Wait::Woken:
            return -1;
        case Wait::TimedOut:
            BUSWAY_LOG(LOG_ERR, "Read timeout has been reached");
            return -1;
        case Wait::Failed:
            if (d_->readFailureLineAllowed())
                BUSWAY_LOG(LOG_ERR, "Read select failed");
            return -1;
        case Wait::Ready:
            break;
        }
        if (d_->endpoint->read(*frame, 0) == static_cast<int>(sizeof(can_frame)))
            return 1;
        // Readable without a frame for this socket (one its filters refused, a peer that
        // connected): wait again for what is left of the time-out.
        if (nothingYet())
            continue;
        if (d_->readFailureLineAllowed())
            BUSWAY_LOG(LOG_ERR, "Read failed");
        return -1;
    }
}

int CanSocket::SendFrame(CanFrame& frame, int timeout)
{
    if (frame.Encode(config_->GetSelectedHeaderFormat()) != 1)
        return -1;
    return NonBlockingWrite(frame.GetFramePointer(), timeout);
}

int CanSocket::GetFrame(CanFrame& frame, int timeout)
{
    if (NonBlockingRead(frame.GetFramePointer(), timeout) != 1)
        return -1;
    return frame.Decode(config_->GetSelectedHeaderFormat());
}

void CanSocket::SetWakeDescriptor(int fd)
{
    d_->wakeFd = fd;
}
