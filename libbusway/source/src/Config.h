#pragma once
// Identifier kind of a manager and its header format: where the board type, the board id and
// the message type sit inside the CAN identifier.

#include "BuswayExport.h"

#include <cstdint>

enum t_NetworkProtocol {
    STANDARD_FRAMES = 0,  // 11-bit identifiers
    EXTENDED_FRAMES = 1,  // 29-bit identifiers
};

// A mask of 0 means the field is absent from the identifier; a shift is the index of its
// mask's lowest set bit, -1 for an absent field. Masks need not be contiguous.
struct t_HeaderFormat {
    t_NetworkProtocol protocol;
    uint32_t boardTypeMask;
    int32_t boardTypeShift;
    uint32_t boardIdMask;
    int32_t boardIdShift;
    uint32_t msgTypeMask;
    int32_t msgTypeShift;
};

class BUSWAY_EXPORT Config {
public:
    // Stores the protocol and installs its default format: standard frames carry the message
    // type in the whole identifier; extended frames carry the board type in bits 20-28, the
    // message type in bits 8-19 and the board id in bits 0-7.
    explicit Config(t_NetworkProtocol protocol);

    // Installs the three masks after checking that they fit the protocol's identifier and do
    // not overlap. Returns 1, or -1 with the format unchanged.
    int SetHeaderFormat(unsigned boardTypeMask, unsigned boardIdMask, unsigned msgTypeMask);
    // Installs the three masks without any check; returns the message type shift.
    int SetHeaderFormatFromMasks(unsigned boardTypeMask, unsigned boardIdMask, unsigned msgTypeMask);
    // Index (0 to 31) of the lowest set bit, -1 for 0.
    static int ComputeShiftFromMask(unsigned mask);

    t_NetworkProtocol GetSelectedNetworkProtocol() const;
    t_HeaderFormat* GetSelectedHeaderFormat();

private:
    t_NetworkProtocol protocol_;
    t_HeaderFormat format_;
};
