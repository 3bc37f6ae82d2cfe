#pragma once
// Sending side: one sender at a time, under a lock taken with a time-out.
//
// Operations that take a lock time-out (whole seconds, negative: no limit) return 0 when the
// lock was not had in time, otherwise 1 for done and -1 for refused or failed.

#include "BuswayExport.h"
#include "CanFrame.h"
#include "CanSocket.h"
#include "Config.h"

#include <pthread.h>

class BUSWAY_EXPORT TxContainer {
public:
    TxContainer(Config* config, CanSocket* socket);
    ~TxContainer();
    TxContainer(const TxContainer&) = delete;
    TxContainer& operator=(const TxContainer&) = delete;

    int LockMutex(int timeout);
    // 1, or -1 when the calling thread does not hold the lock.
    int UnlockMutex();
    // Sends a created or already encoded frame. Waits up to the time-out for the lock, then up
    // to the time-out again for the socket.
    int SendDataFrame(CanFrame& frame, int timeout);

private:
    pthread_mutex_t mutex_;
    Config* config_;
    CanSocket* socket_;
};
