#pragma once
// Receiving side: the last data frame received for each key (board type, board id, message
// type), the callback registered for a key, and the lists of what has been received.
//
// Operations that take a lock time-out (whole seconds, negative: no limit) return 0 when the
// lock was not had in time, otherwise 1 for done and -1 for refused or failed.

#include "BuswayExport.h"
#include "CanFrame.h"
#include "Config.h"

#include <map>
#include <pthread.h>
#include <vector>

// A callback runs on the reception thread with the container's lock held. It may read the frame
// it is given (valid only during the call) and send frames; it must not call operations of the
// same container nor close the manager. A negative result is logged.
struct t_CallbackParameters {
    int (*callback)(void* user, CanFrame* frame);
    void* user;
};

class BUSWAY_EXPORT RxContainer {
public:
    explicit RxContainer(Config* config);
    ~RxContainer();
    RxContainer(const RxContainer&) = delete;
    RxContainer& operator=(const RxContainer&) = delete;

    int LockMutex(int timeout);
    // 1, or -1 when the calling thread does not hold the lock.
    int UnlockMutex();

    // Keeps a copy of the frame under its key and calls the key's callback: 1 when the key has
    // a callback entry, -1 when it has none (the frame is stored all the same).
    int StoreCanDataFrame(CanFrame& frame, int timeout);
    // Registers a copy of the record for the key; a null callback keeps the key registered
    // without calling anything.
    int SetCallbackParameters(unsigned boardType, unsigned boardId, unsigned msgType, t_CallbackParameters* parameters,
                              int timeout);
    int GetDataFrame(unsigned boardType, unsigned boardId, unsigned msgType, CanFrame& out, int timeout);
    // The lists are in increasing order.
    int GetBoardTypesList(std::vector<unsigned>& out, int timeout);
    int GetBoardIdsListByBoardType(unsigned boardType, std::vector<unsigned>& out, int timeout);
    int GetMsgTypesListByBoardTypeAndId(unsigned boardType, unsigned boardId, std::vector<unsigned>& out, int timeout);

private:
    template <typename Value>
    using KeyMap = std::map<unsigned, std::map<unsigned, std::map<unsigned, Value>>>;

    pthread_mutex_t mutex_;
    KeyMap<CanFrame> frames_;
    KeyMap<t_CallbackParameters> callbacks_;
    Config* config_;
};
