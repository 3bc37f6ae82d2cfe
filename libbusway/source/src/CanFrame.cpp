/*
 * Holds one frame in two forms. The first is the library's fields: board type, board id, message
 * type and up to 8 data bytes. The second is the kernel's can_frame. CreateDataFrame fills the
 * fields, then Encode places them into the identifier under a header format through placeField and
 * fills the wire frame. On reception the wire frame is filled through GetFramePointer, then Decode
 * checks it and reads the fields back through extractField. The frame kind records which step last
 * succeeded, or why a received frame was refused.
 */
#include "CanFrame.h"

#include "HeaderField.h"
#include "Log.h"

#include <cstring>

CanFrame::CanFrame() : frameType_(FRAME_EMPTY), boardType_(0), boardId_(0), msgType_(0), dataSize_(0), data_{}, wire_{}
{
}

int CanFrame::CreateDataFrame(unsigned boardType, unsigned boardId, unsigned msgType, unsigned char* data,
                              int length)
{
    // A negative length would reach the wire as a length byte above 8.
    if (length > 8 || length < 0) {
        BUSWAY_LOG(LOG_ERR, "Invalid data size (%d bytes)", length);
        return -1;
    }
    boardType_ = boardType;
    boardId_ = boardId;
    msgType_ = msgType;
    dataSize_ = length;
    // Cleared first because Encode copies all 8 bytes to the wire, so the bytes past length go out
    // as zeros.
    std::memset(data_, 0, sizeof data_);
    if (data != nullptr && length > 0)
        std::memcpy(data_, data, static_cast<size_t>(length));
    frameType_ = FRAME_CREATED;
    return 1;
}

int CanFrame::Encode(t_HeaderFormat* format)
{
    // A frame already encoded, or one received and decoded, keeps its wire frame, so a later
    // change of header format does not reach it.
    if (frameType_ == FRAME_STANDARD || frameType_ == FRAME_EXTENDED)
        return 1;

    uint32_t identifier = 0;
    uint32_t placed = 0;
    // For example, the default extended format has board type mask 0x1FF00000 and shift 20. Board
    // type 0x1FF becomes 0x1FF00000, while 0x200 becomes 0x20000000, which lies outside the mask
    // and is refused.
    if (!busway::placeField(boardType_, format->boardTypeMask, format->boardTypeShift, placed)) {
        BUSWAY_LOG(LOG_ERR, "Board type is out of range for used CAN header format");
        return -1;
    }
    identifier |= placed;
    if (!busway::placeField(boardId_, format->boardIdMask, format->boardIdShift, placed)) {
        BUSWAY_LOG(LOG_ERR, "Board ID is out of range for used CAN header format");
        return -1;
    }
    identifier |= placed;
    if (!busway::placeField(msgType_, format->msgTypeMask, format->msgTypeShift, placed)) {
        BUSWAY_LOG(LOG_ERR, "Message type is out of range for used CAN header format");
        return -1;
    }
    identifier |= placed;

    const bool extended = format->protocol == EXTENDED_FRAMES;
    wire_ = can_frame{};
    wire_.can_id = extended ? (identifier | CAN_EFF_FLAG) : identifier;
    wire_.len = static_cast<uint8_t>(dataSize_ & 0xFF);
    std::memcpy(wire_.data, data_, sizeof data_);
    frameType_ = extended ? FRAME_EXTENDED : FRAME_STANDARD;
    return 1;
}

int CanFrame::Decode(t_HeaderFormat* format)
{
    // Refused before any field is touched, so the fields keep their previous values.
    if (wire_.len >= 9) {
        BUSWAY_LOG(LOG_ERR, "Invalid payload size in received frame");
        frameType_ = FRAME_EMPTY;
        return -1;
    }
    if (wire_.can_id & CAN_RTR_FLAG) {
        BUSWAY_LOG(LOG_ERR, "Abnormal reception of an RTR frame");
        frameType_ = FRAME_REMOTE;
        return -1;
    }
    if (wire_.can_id & CAN_ERR_FLAG) {
        BUSWAY_LOG(LOG_WARNING, "Detection of an error frame");
        frameType_ = FRAME_ERROR;
        return -1;
    }
    if (wire_.can_id & CAN_EFF_FLAG) {
        frameType_ = FRAME_EXTENDED;
        if (format->protocol != EXTENDED_FRAMES) {
            BUSWAY_LOG(LOG_ERR, "Standard frame cannot be processed by current manager");
            return -1;
        }
    } else {
        frameType_ = FRAME_STANDARD;
        if (format->protocol != STANDARD_FRAMES) {
            BUSWAY_LOG(LOG_ERR, "Extended frame cannot be processed by current manager");
            return -1;
        }
    }
    // For example, with the default extended format, can_id 0x92345678 gives board type 0x123,
    // board id 0x78 and message type 0x456; the flag in bit 31 lies outside every mask.
    boardType_ = busway::extractField(wire_.can_id, format->boardTypeMask, format->boardTypeShift);
    boardId_ = busway::extractField(wire_.can_id, format->boardIdMask, format->boardIdShift);
    msgType_ = busway::extractField(wire_.can_id, format->msgTypeMask, format->msgTypeShift);
    dataSize_ = wire_.len;
    std::memcpy(data_, wire_.data, sizeof data_);
    return 1;
}

int CanFrame::GetFrameType() const
{
    return frameType_;
}

unsigned CanFrame::GetBoardType() const
{
    return boardType_;
}

unsigned CanFrame::GetBoardId() const
{
    return boardId_;
}

unsigned CanFrame::GetMsgType() const
{
    return msgType_;
}

int CanFrame::GetDataSize() const
{
    return dataSize_;
}

unsigned char* CanFrame::GetDataPointer()
{
    return data_;
}

can_frame* CanFrame::GetFramePointer()
{
    return &wire_;
}
