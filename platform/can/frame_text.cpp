// Frame text in can-utils' syntax (cansend, candump): "<id>#<data>", "<id>#R" for a remote request.
#include "can/can_bus.h"

namespace plateforme::can {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes exactly `digits` uppercase hex digits, most significant first, and drops any higher bits:
// 0x12 with 3 digits gives "012".
void appendHex(std::string& text, uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
}

// Gives the value of one hex digit in either case, or -1 for anything else, which every caller
// treats as a parse failure.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string formatFrame(const can_frame& frame) {
    std::string text;
    if ((frame.can_id & CAN_ERR_FLAG) != 0)
        appendHex(text, frame.can_id & (CAN_ERR_FLAG | CAN_ERR_MASK), 8);  // as candump prints them
    else if ((frame.can_id & CAN_EFF_FLAG) != 0)
        appendHex(text, frame.can_id & CAN_EFF_MASK, 8);
    else
        appendHex(text, frame.can_id & CAN_SFF_MASK, 3);
    text += '#';
    // Clamps the length so that a frame with an out-of-range len never reads past data.
    const int length = frame.len <= CAN_MAX_DLEN ? frame.len : CAN_MAX_DLEN;
    // Only a remote request that is not an error frame prints "R"; an error frame with the RTR bit
    // set still prints its data bytes.
    if ((frame.can_id & (CAN_RTR_FLAG | CAN_ERR_FLAG)) == CAN_RTR_FLAG) {
        text += 'R';
        if (length > 0) text += kHex[length];  // the requested length
        return text;
    }
    for (int i = 0; i < length; ++i) appendHex(text, frame.data[i], 2);
    return text;
}

bool parseFrame(const std::string& text, can_frame& frame) {
    const size_t hash = text.find('#');
    // Rejects an empty identifier, a missing '#' and more than 8 digits, so the 32-bit id cannot
    // overflow.
    if (hash == 0 || hash == std::string::npos || hash > 8) return false;
    uint32_t id = 0;
    for (size_t i = 0; i < hash; ++i) {
        const int digit = nibble(text[i]);
        if (digit < 0) return false;
        id = id << 4 | static_cast<uint32_t>(digit);
    }
    can_frame parsed{};
    if (hash == 8 && (id & CAN_ERR_FLAG) != 0 && (id & ~(CAN_ERR_FLAG | CAN_ERR_MASK)) == 0)
        parsed.can_id = id;  // an error frame, as candump prints them
    else if (id > CAN_EFF_MASK)
        return false;
    else
        parsed.can_id = hash > 3 || id > CAN_SFF_MASK ? id | CAN_EFF_FLAG : id;

    size_t at = hash + 1;
    if (at < text.size() && (text[at] == 'R' || text[at] == 'r')) {
        parsed.can_id |= CAN_RTR_FLAG;
        if (at + 1 < text.size()) {  // the requested length, one digit
            const int length = nibble(text[at + 1]);
            // The length digit must be the last character and at most CAN_MAX_DLEN.
            if (at + 2 != text.size() || length < 0 || length > CAN_MAX_DLEN) return false;
            parsed.len = static_cast<__u8>(length);
        }
        frame = parsed;
        return true;
    }
    while (at < text.size()) {
        if (text[at] == '.' && parsed.len > 0) {  // "DE.AD.BE.EF" as cansend allows
            ++at;
            continue;
        }
        // Fails on a ninth byte or an odd digit count: in "ABC", 'C' has no partner.
        if (parsed.len == CAN_MAX_DLEN || at + 1 >= text.size()) return false;
        const int high = nibble(text[at]);
        const int low = nibble(text[at + 1]);
        if (high < 0 || low < 0) return false;
        parsed.data[parsed.len++] = static_cast<__u8>(high << 4 | low);
        at += 2;
    }
    // The caller's frame is written only on success and left untouched on failure.
    frame = parsed;
    return true;
}

}  // namespace plateforme::can
