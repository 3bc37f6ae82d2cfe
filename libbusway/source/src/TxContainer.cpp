/*
 * Serialises sending. Each SendDataFrame checks the frame's state, takes the container's
 * error-checking lock within the caller's time-out, hands the frame to the socket and releases the
 * lock, so concurrent senders reach the socket one at a time.
 */
#include "TxContainer.h"

#include "Log.h"
#include "TimedLock.h"

TxContainer::TxContainer(Config* config, CanSocket* socket) : config_(config), socket_(socket)
{
    busway::initLock(mutex_);
}

TxContainer::~TxContainer()
{
    busway::destroyLock(mutex_);
}

int TxContainer::LockMutex(int timeout)
{
    if (!busway::takeLock(mutex_, timeout)) {
        BUSWAY_LOG(LOG_ERR, "Cannot get TX container mutex");
        return 0;
    }
    return 1;
}

int TxContainer::UnlockMutex()
{
    if (!busway::releaseLock(mutex_)) {
        BUSWAY_LOG(LOG_ERR, "Cannot release TX container mutex");
        return -1;
    }
    return 1;
}

int TxContainer::SendDataFrame(CanFrame& frame, int timeout)
{
    const int kind = frame.GetFrameType();
    if (kind != FRAME_CREATED && kind != FRAME_STANDARD && kind != FRAME_EXTENDED) {
        BUSWAY_LOG(LOG_ERR, "Frame type is incorrect (%d)", kind);
        return -1;
    }
    const int locked = LockMutex(timeout);
    // A lock time-out returns 0 as it is, so the caller can tell it apart from a failed send (-1).
    if (locked != 1)
        return locked;
    const int sent = socket_->SendFrame(frame, timeout);
    UnlockMutex();
    return sent == 1 ? 1 : -1;
}
