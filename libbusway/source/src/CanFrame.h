#pragma once
// The library's frame: board type, board id, message type and up to 8 data bytes, converted to
// and from the kernel's can_frame under a header format.

#include "BuswayExport.h"
#include "Config.h"

#include <linux/can.h>

// Frame kinds (CanFrame::GetFrameType).
enum {
    FRAME_EMPTY = 0,     // new, or refused as invalid
    FRAME_CREATED = 1,   // created, not yet encoded
    FRAME_STANDARD = 2,  // standard data frame
    FRAME_EXTENDED = 3,  // extended data frame
    FRAME_ERROR = 4,     // error frame
    FRAME_REMOTE = 5,    // remote (RTR) frame
};

class BUSWAY_EXPORT CanFrame {
public:
    CanFrame();

    // Returns 1, or -1 (frame unchanged) when length is above 8 or negative. A null data
    // pointer or a length of 0 leaves the 8 data bytes at zero.
    int CreateDataFrame(unsigned boardType, unsigned boardId, unsigned msgType, unsigned char* data, int length);
    // Builds the wire frame; a frame already encoded (kind 2 or 3) is left as it is.
    int Encode(t_HeaderFormat* format);
    // Reads the wire frame; a refused frame still gets its kind (error, remote, invalid, or the
    // data kind of the other protocol).
    int Decode(t_HeaderFormat* format);

    int GetFrameType() const;
    unsigned GetBoardType() const;
    unsigned GetBoardId() const;
    unsigned GetMsgType() const;
    int GetDataSize() const;
    unsigned char* GetDataPointer();
    can_frame* GetFramePointer();

private:
    int32_t frameType_;
    uint32_t boardType_;
    uint32_t boardId_;
    uint32_t msgType_;
    int32_t dataSize_;
    unsigned char data_[8];
    can_frame wire_;
};
