/*
 * Keeps, for each key (board type, board id, message type), the latest frame received and the
 * callback record registered, in two three-level maps guarded by one lock. The reception thread
 * calls StoreCanDataFrame, which stores the frame and runs the key's callback, while other threads
 * read frames and list keys. Every method takes the lock first and returns 0 when it cannot be
 * taken.
 */
#include "RxContainer.h"

#include "Log.h"
#include "TimedLock.h"

namespace {

using MsgTypes = std::map<unsigned, CanFrame>;
using BoardIds = std::map<unsigned, MsgTypes>;
using FrameStore = std::map<unsigned, BoardIds>;

// The boards of one type in the store, or null after the line that names the missing type.
const BoardIds* findBoardType(const FrameStore& store, unsigned boardType, const char* operation)
{
    // The log line carries the caller's function name, passed in operation, rather than this
    // helper's name.
    const auto found = store.find(boardType);
    if (found == store.end()) {
        busway::writeLog(LOG_ERR, __FILE__, operation, "Board type 0x%x does not exist in RX container", boardType);
        return nullptr;
    }
    return &found->second;
}

// The message types of one board, or null after the line that names the missing key.
const MsgTypes* findBoard(const FrameStore& store, unsigned boardType, unsigned boardId, const char* operation)
{
    const BoardIds* ids = findBoardType(store, boardType, operation);
    if (ids == nullptr)
        return nullptr;
    const auto found = ids->find(boardId);
    if (found == ids->end()) {
        busway::writeLog(LOG_ERR, __FILE__, operation,
                         "Board ID 0x%x does not exist for board type 0x%x in RX container", boardId, boardType);
        return nullptr;
    }
    return &found->second;
}

// The entry of a full key (board type, board id, message type) without creating it; null when absent.
template <typename Map>
const typename Map::mapped_type::mapped_type::mapped_type* findKey(const Map& map, unsigned boardType, unsigned boardId,
                                                                   unsigned msgType)
{
    // Uses find at every level, so looking up an unregistered key never creates entries.
    const auto type = map.find(boardType);
    if (type == map.end())
        return nullptr;
    const auto id = type->second.find(boardId);
    if (id == type->second.end())
        return nullptr;
    const auto entry = id->second.find(msgType);
    return entry == id->second.end() ? nullptr : &entry->second;
}

template <typename Map>
void listKeys(const Map& map, std::vector<unsigned>& out)
{
    // The output is cleared first, and std::map yields the keys in ascending order.
    out.clear();
    for (const auto& entry : map)
        out.push_back(entry.first);
}

}  // namespace

RxContainer::RxContainer(Config* config) : config_(config)
{
    busway::initLock(mutex_);
}

RxContainer::~RxContainer()
{
    busway::destroyLock(mutex_);
}

// Returns 0 rather than -1 so that callers can tell a lock failure from a missing key.
int RxContainer::LockMutex(int timeout)
{
    if (!busway::takeLock(mutex_, timeout)) {
        BUSWAY_LOG(LOG_ERR, "Cannot get RX container mutex");
        return 0;
    }
    return 1;
}

int RxContainer::UnlockMutex()
{
    if (!busway::releaseLock(mutex_)) {
        BUSWAY_LOG(LOG_ERR, "Cannot release RX container mutex");
        return -1;
    }
    return 1;
}

int RxContainer::StoreCanDataFrame(CanFrame& frame, int timeout)
{
    if (LockMutex(timeout) != 1)
        return 0;
    const unsigned boardType = frame.GetBoardType();
    const unsigned boardId = frame.GetBoardId();
    const unsigned msgType = frame.GetMsgType();
    // operator[] creates any missing level, and a later frame with the same key replaces the
    // earlier one. The frame is stored whether or not a callback is registered.
    frames_[boardType][boardId][msgType] = frame;

    const t_CallbackParameters* parameters = findKey(callbacks_, boardType, boardId, msgType);
    // The callback runs with the lock still held and receives the caller's frame, not the stored
    // copy; a negative result is only logged.
    if (parameters != nullptr && parameters->callback != nullptr && parameters->callback(parameters->user, &frame) < 0)
        BUSWAY_LOG(LOG_ERR,
                   "Problem detected in callback associated to board type 0x%x, board ID 0x%x and message type 0x%x",
                   boardType, boardId, msgType);
    UnlockMutex();
    // Returns 1 when a callback record exists for the key, even one with a null callback.
    // Otherwise it returns -1, although the frame was stored.
    return parameters != nullptr ? 1 : -1;
}

int RxContainer::SetCallbackParameters(unsigned boardType, unsigned boardId, unsigned msgType,
                                       t_CallbackParameters* parameters, int timeout)
{
    if (LockMutex(timeout) != 1)
        return 0;
    // A missing record registers the key without a callback rather than reading through null.
    callbacks_[boardType][boardId][msgType] = parameters != nullptr ? *parameters : t_CallbackParameters{};
    UnlockMutex();
    return 1;
}

int RxContainer::GetDataFrame(unsigned boardType, unsigned boardId, unsigned msgType, CanFrame& out, int timeout)
{
    if (LockMutex(timeout) != 1)
        return 0;
    int result = -1;
    // findBoard logs a missing board type or board id; a missing message type is logged here.
    if (const MsgTypes* msgTypes = findBoard(frames_, boardType, boardId, __func__)) {
        const auto found = msgTypes->find(msgType);
        if (found == msgTypes->end()) {
            BUSWAY_LOG(LOG_ERR,
                       "Message type 0x%x does not exist for board type 0x%x and board ID 0x%x in RX container",
                       msgType, boardType, boardId);
        } else {
            // Copying out leaves the stored frame free to be replaced once the lock is released.
            out = found->second;
            result = 1;
        }
    }
    UnlockMutex();
    return result;
}

int RxContainer::GetBoardTypesList(std::vector<unsigned>& out, int timeout)
{
    if (LockMutex(timeout) != 1)
        return 0;
    listKeys(frames_, out);
    UnlockMutex();
    return 1;
}

int RxContainer::GetBoardIdsListByBoardType(unsigned boardType, std::vector<unsigned>& out, int timeout)
{
    if (LockMutex(timeout) != 1)
        return 0;
    const BoardIds* ids = findBoardType(frames_, boardType, __func__);
    // out is left untouched when the board type is missing.
    if (ids != nullptr)
        listKeys(*ids, out);
    UnlockMutex();
    return ids != nullptr ? 1 : -1;
}

int RxContainer::GetMsgTypesListByBoardTypeAndId(unsigned boardType, unsigned boardId, std::vector<unsigned>& out,
                                                 int timeout)
{
    if (LockMutex(timeout) != 1)
        return 0;
    const MsgTypes* msgTypes = findBoard(frames_, boardType, boardId, __func__);
    if (msgTypes != nullptr)
        listKeys(*msgTypes, out);
    UnlockMutex();
    return msgTypes != nullptr ? 1 : -1;
}
