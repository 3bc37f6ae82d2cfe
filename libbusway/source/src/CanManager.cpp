#include "CanManager.h"

#include "Log.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace {

// Pause of the reception thread after a failed read: a socket that keeps failing must not
// turn the thread into a busy loop.
constexpr int kPauseAfterReadFailureMs = 100;

}  // namespace

CanManager::CanManager()
    : config_(nullptr), socket_(nullptr), txContainer_(nullptr), rxContainer_(nullptr), rxFilter_(nullptr),
      receptionThread_(nullptr), stopFd_(-1)
{
}

CanManager::~CanManager()
{
    Close();
}

int CanManager::Open(const std::string& interfaceName, t_NetworkProtocol protocol)
{
    Close();
    config_ = new Config(protocol);
    socket_ = new CanSocket(config_);
    if (socket_->Open(interfaceName) != 1) {
        Close();
        return -1;
    }
    txContainer_ = new TxContainer(config_, socket_);
    rxContainer_ = new RxContainer(config_);
    rxFilter_ = new RxFilter(config_, socket_);
    if (rxFilter_->DisableAll() != 1) {
        Close();
        return -1;
    }

    // Close ends the thread's wait for a frame through this descriptor rather than by
    // cancelling the thread, which could leave a lock of the bus layer held.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ >= 0) {
        socket_->SetWakeDescriptor(stopFd_);
        try {
            receptionThread_ = new std::thread(ManageReception, this);
        } catch (const std::system_error&) {
            receptionThread_ = nullptr;
        }
    }
    if (receptionThread_ == nullptr) {
        BUSWAY_LOG(LOG_ERR, "Cannot launch reception thread");
        Close();
        return -1;
    }
    BUSWAY_LOG(LOG_INFO, "CAN manager is initialized");
    return 1;
}

void CanManager::Close()
{
    if (receptionThread_ != nullptr) {
        // Joining itself would never return: a callback must not close its own manager.
        if (receptionThread_->get_id() == std::this_thread::get_id()) {
            BUSWAY_LOG(LOG_ERR, "Cannot close the manager from its reception thread");
            return;
        }
        const uint64_t stop = 1;
        if (::write(stopFd_, &stop, sizeof stop) != static_cast<ssize_t>(sizeof stop))
            BUSWAY_LOG(LOG_ERR, "Cannot signal the reception thread to stop");
        receptionThread_->join();
        delete receptionThread_;
        receptionThread_ = nullptr;
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
    delete rxFilter_;
    rxFilter_ = nullptr;
    delete rxContainer_;
    rxContainer_ = nullptr;
    delete txContainer_;
    txContainer_ = nullptr;
    if (socket_ != nullptr)
        socket_->Close();
    delete socket_;
    socket_ = nullptr;
    delete config_;
    config_ = nullptr;
}

Config* CanManager::GetConfig()
{
    return config_;
}

CanSocket* CanManager::GetCanSocket()
{
    return socket_;
}

TxContainer* CanManager::GetTxContainer()
{
    return txContainer_;
}

RxContainer* CanManager::GetRxContainer()
{
    return rxContainer_;
}

RxFilter* CanManager::GetRxFilter()
{
    return rxFilter_;
}

void CanManager::ManageReception(CanManager* manager)
{
    CanFrame frame;
    for (;;) {
        // A refused frame (error, remote, other protocol, bad length) has had its log line;
        // only data frames are stored. A failed read (or the stop signal) pauses the loop.
        if (manager->socket_->GetFrame(frame, -1) == 1)
            manager->rxContainer_->StoreCanDataFrame(frame, -1);
        else if (manager->PauseOrStop())
            return;
    }
}

bool CanManager::PauseOrStop()
{
    pollfd stop = {stopFd_, POLLIN, 0};
    return ::poll(&stop, 1, kPauseAfterReadFailureMs) > 0;
}
