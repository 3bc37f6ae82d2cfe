#pragma once
// Placing a field (board type, board id, message type) into a CAN identifier and reading it
// back, under the masks and shifts of a header format.

#include <cstdint>

namespace busway {

// Puts value at its position under mask. A field without a position (mask 0 or negative
// shift) adds nothing. Returns false when any bit of the shifted value falls outside the mask,
// bits pushed beyond bit 31 included: a value too wide for its field is refused, never cut.
inline bool placeField(uint32_t value, uint32_t mask, int32_t shift, uint32_t& placed)
{
    placed = 0;
    if (mask == 0 || shift < 0)
        return true;
    if (shift >= 32)
        return value == 0;
    const uint64_t wide = static_cast<uint64_t>(value) << shift;
    if (wide & ~static_cast<uint64_t>(mask))
        return false;
    placed = static_cast<uint32_t>(wide);
    return true;
}

inline uint32_t extractField(uint32_t identifier, uint32_t mask, int32_t shift)
{
    if (mask == 0 || shift < 0 || shift > 31)
        return 0;
    return (identifier & mask) >> shift;
}

}  // namespace busway
