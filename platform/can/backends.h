#pragma once
// The two back ends behind can_bus.h, and what they share. Internal to platform_can.

#include "can/can_bus.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <utility>

namespace plateforme::can {

namespace socketcan {
std::unique_ptr<CanEndpoint> open(const std::string& interfaceName, std::string* error);
bool setInterfaceUp(const std::string& interfaceName, bool up, std::string* reason);
bool interfaceUp(const std::string& interfaceName);
}  // namespace socketcan

// The simulated bus: simDir is the folder named by CAN_SIM_DIR.
namespace sim {
std::unique_ptr<CanEndpoint> open(const std::string& simDir, const std::string& interfaceName,
                                  std::string* error);
bool setInterfaceUp(const std::string& simDir, const std::string& interfaceName, bool up);
bool interfaceUp(const std::string& simDir, const std::string& interfaceName);
bool injectErrorFrame(const std::string& simDir, const std::string& interfaceName,
                      const can_frame& errorFrame);
}  // namespace sim

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The time a read may still wait, for poll()/epoll_wait(): -1 without limit.
class Echeance {
public:
    explicit Echeance(int timeoutMs)
        : unlimited_(timeoutMs < 0),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    int remainingMs() const {
        if (unlimited_) return -1;
        const std::chrono::duration<double, std::milli> left = end_ - std::chrono::steady_clock::now();
        // Rounded up, so that a wait never returns early and spins on a sub-millisecond rest.
        return left.count() <= 0 ? 0 : static_cast<int>(std::ceil(left.count()));
    }

private:
    bool unlimited_;
    std::chrono::steady_clock::time_point end_;
};

}  // namespace plateforme::can
