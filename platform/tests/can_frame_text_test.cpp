// Frame text in can-utils' syntax, both ways.
#include "can/can_bus.h"

#include <gtest/gtest.h>

namespace can = plateforme::can;

// Each case parses a text, checks the identifier with its flags and the length, then formats the
// frame back, which may differ from the input: lower-case dotted data comes back upper case
// without dots.
TEST(CanFrameText, ParsesAndFormatsCanUtilsSyntax) {
    struct Case {
        const char* text;
        canid_t id;
        __u8 len;
        const char* formatted;  // as written back: extended identifiers on 8 digits, upper case
    };
    // The number of identifier digits, not only their value, decides the format: "1400500" and
    // "01400500" give the same extended frame, and "0#" is written back padded as "000#".
    const Case cases[] = {
        {"123#DEADBEEF", 0x123, 4, "123#DEADBEEF"},
        {"1400500#0000000000320000", 0x1400500 | CAN_EFF_FLAG, 8, "01400500#0000000000320000"},
        {"01400500#0000000000320000", 0x1400500 | CAN_EFF_FLAG, 8, "01400500#0000000000320000"},
        {"123#", 0x123, 0, "123#"},
        {"0#", 0x000, 0, "000#"},
        {"7FF#0102030405060708", 0x7FF, 8, "7FF#0102030405060708"},
        {"800#01", 0x800 | CAN_EFF_FLAG, 1, "00000800#01"},    // beyond 11 bits: extended
        {"0123#01", 0x123 | CAN_EFF_FLAG, 1, "00000123#01"},   // more than 3 digits: extended
        {"1FFFFFFF#", CAN_EFF_MASK | CAN_EFF_FLAG, 0, "1FFFFFFF#"},
        {"123#R", 0x123 | CAN_RTR_FLAG, 0, "123#R"},
        {"123#R4", 0x123 | CAN_RTR_FLAG, 4, "123#R4"},
        {"18DAF110#R", 0x18DAF110 | CAN_EFF_FLAG | CAN_RTR_FLAG, 0, "18DAF110#R"},
        {"123#de.ad.be.ef", 0x123, 4, "123#DEADBEEF"},
        {"20000040#0000000000000000", CAN_ERR_FLAG | CAN_ERR_BUSOFF, 8, "20000040#0000000000000000"},
    };
    for (const Case& each : cases) {
        can_frame frame;
        ASSERT_TRUE(can::parseFrame(each.text, frame)) << each.text;
        EXPECT_EQ(frame.can_id, each.id) << each.text;
        EXPECT_EQ(frame.len, each.len) << each.text;
        EXPECT_EQ(can::formatFrame(frame), each.formatted) << each.text;
    }
}

// Each text must fail to parse, among them an empty string, a missing identifier or separator,
// non-hex characters, a doubled separator, a dot before the first byte and a space inside the
// identifier.
TEST(CanFrameText, RejectsMalformedText) {
    for (const char* text : {"", "#", "#01", "123", "123#1", "123#0102030405060708090", "123456789#01", "G23#01",
                              "123#GG", "40000000#", "123#R9", "123#R12", "123##01", "123#.01", "1 23#01"}) {
        can_frame frame;
        EXPECT_FALSE(can::parseFrame(text, frame)) << '"' << text << '"';
    }
}
