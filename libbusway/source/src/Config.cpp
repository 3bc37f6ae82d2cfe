/*
 * Holds a manager's protocol and its header format. The constructor installs the protocol's
 * default masks. SetHeaderFormat checks replacement masks against the identifier width and against
 * each other, then installs them through SetHeaderFormatFromMasks, which also derives each shift
 * from its mask.
 */
#include "Config.h"

#include "Log.h"

namespace {

// Bits 29-31 lie beyond a 29-bit extended identifier; the next constant keeps bits 11-31, which
// lie beyond an 11-bit standard one.
constexpr uint32_t kOutsideExtendedId = 0xE0000000;
constexpr uint32_t kOutsideStandardId = 0xFFFFF800;

}  // namespace

Config::Config(t_NetworkProtocol protocol) : protocol_(protocol), format_{}
{
    // The default masks go in unchecked; standard frames leave board type and board id absent
    // (mask 0, shift -1).
    if (protocol == EXTENDED_FRAMES)
        SetHeaderFormatFromMasks(0x1FF00000, 0xFF, 0xFFF00);
    else
        SetHeaderFormatFromMasks(0, 0, 0x7FF);
}

int Config::SetHeaderFormat(unsigned boardTypeMask, unsigned boardIdMask, unsigned msgTypeMask)
{
    const uint32_t outside = protocol_ == EXTENDED_FRAMES ? kOutsideExtendedId : kOutsideStandardId;
    if (boardTypeMask & outside) {
        BUSWAY_LOG(LOG_ERR, "Board type mask 0x%x is not compliant with selected protocol", boardTypeMask);
        return -1;
    }
    if (boardIdMask & outside) {
        BUSWAY_LOG(LOG_ERR, "Board ID mask 0x%x is not compliant with selected protocol", boardIdMask);
        return -1;
    }
    if (msgTypeMask & outside) {
        BUSWAY_LOG(LOG_ERR, "Message type mask 0x%x is not compliant with selected protocol", msgTypeMask);
        return -1;
    }
    if (boardTypeMask & boardIdMask) {
        BUSWAY_LOG(LOG_ERR, "Overlapping detected between masks board type and board ID");
        return -1;
    }
    if (boardTypeMask & msgTypeMask) {
        BUSWAY_LOG(LOG_ERR, "Overlapping detected between masks board type and message type");
        return -1;
    }
    // For example, board id mask 0xFF and message type mask 0x1FF share bits 0-7, so they are
    // refused here.
    if (boardIdMask & msgTypeMask) {
        BUSWAY_LOG(LOG_ERR, "Overlapping detected between masks board ID and message type");
        return -1;
    }
    SetHeaderFormatFromMasks(boardTypeMask, boardIdMask, msgTypeMask);
    return 1;
}

int Config::SetHeaderFormatFromMasks(unsigned boardTypeMask, unsigned boardIdMask, unsigned msgTypeMask)
{
    format_.protocol = protocol_;
    format_.boardTypeMask = boardTypeMask;
    format_.boardTypeShift = ComputeShiftFromMask(boardTypeMask);
    format_.boardIdMask = boardIdMask;
    format_.boardIdShift = ComputeShiftFromMask(boardIdMask);
    format_.msgTypeMask = msgTypeMask;
    format_.msgTypeShift = ComputeShiftFromMask(msgTypeMask);
    return format_.msgTypeShift;
}

int Config::ComputeShiftFromMask(unsigned mask)
{
    // Zero is handled apart because __builtin_ctz is undefined for it; for example, 0xFFF00 gives
    // 8.
    return mask == 0 ? -1 : __builtin_ctz(mask);
}

t_NetworkProtocol Config::GetSelectedNetworkProtocol() const
{
    return protocol_;
}

t_HeaderFormat* Config::GetSelectedHeaderFormat()
{
    return &format_;
}
