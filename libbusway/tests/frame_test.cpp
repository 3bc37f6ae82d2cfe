// Header formats, frame encoding and decoding, and the throttle of repeated log lines.
#include "CanFrame.h"
#include "Config.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/can/error.h>

namespace {

// Compares field by field so that a failure names the field; expected values are listed as
// protocol, then mask and shift for board type, board ID and message type.
void expectFormat(const t_HeaderFormat& format, const t_HeaderFormat& expected)
{
    EXPECT_EQ(format.protocol, expected.protocol);
    EXPECT_EQ(format.boardTypeMask, expected.boardTypeMask);
    EXPECT_EQ(format.boardTypeShift, expected.boardTypeShift);
    EXPECT_EQ(format.boardIdMask, expected.boardIdMask);
    EXPECT_EQ(format.boardIdShift, expected.boardIdShift);
    EXPECT_EQ(format.msgTypeMask, expected.msgTypeMask);
    EXPECT_EQ(format.msgTypeShift, expected.msgTypeShift);
}

// A frame as the socket would hand it over: only the wire part is filled.
CanFrame received(canid_t id, uint8_t length, const char* bytes = "")
{
    // Only can_id, len and data are set, as the socket fills them; length is given apart from the
    // bytes so a test can claim more bytes than it supplies, and at most 8 bytes are copied.
    CanFrame frame;
    can_frame* wire = frame.GetFramePointer();
    wire->can_id = id;
    wire->len = length;
    std::memcpy(wire->data, bytes, std::strlen(bytes) < 8 ? std::strlen(bytes) : 8);
    return frame;
}

}  // namespace

TEST(Config, DefaultFormatsOfBothProtocols)
{
    Config standard(STANDARD_FRAMES);
    EXPECT_EQ(standard.GetSelectedNetworkProtocol(), STANDARD_FRAMES);
    // Standard default has no board fields: masks 0 with shift -1, and the message type takes all
    // 11 identifier bits.
    expectFormat(*standard.GetSelectedHeaderFormat(), {STANDARD_FRAMES, 0, -1, 0, -1, 0x7FF, 0});

    Config extended(EXTENDED_FRAMES);
    EXPECT_EQ(extended.GetSelectedNetworkProtocol(), EXTENDED_FRAMES);
    // Extended default: board type in bits 20 to 28, message type in bits 8 to 19, board ID in
    // bits 0 to 7.
    expectFormat(*extended.GetSelectedHeaderFormat(), {EXTENDED_FRAMES, 0x1FF00000, 20, 0xFF, 0, 0xFFF00, 8});
}

TEST(Config, ShiftIsTheLowestSetBit)
{
    // The shift is the index of the lowest set bit, e.g. 0x0A = 1010 in binary gives 1; a zero
    // mask has none and gives -1.
    EXPECT_EQ(Config::ComputeShiftFromMask(0), -1);
    EXPECT_EQ(Config::ComputeShiftFromMask(1), 0);
    EXPECT_EQ(Config::ComputeShiftFromMask(0x0A), 1);
    EXPECT_EQ(Config::ComputeShiftFromMask(0x1FF00000), 20);
    EXPECT_EQ(Config::ComputeShiftFromMask(0x80000000), 31);
}

TEST(Config, CustomFormatIsInstalledWithItsShifts)
{
    Config config(STANDARD_FRAMES);
    ASSERT_EQ(config.SetHeaderFormat(0x700, 0x0F0, 0x00F), 1);
    // Each shift follows from its mask: 0x700 gives 8, 0x0F0 gives 4, 0x00F gives 0.
    expectFormat(*config.GetSelectedHeaderFormat(), {STANDARD_FRAMES, 0x700, 8, 0x0F0, 4, 0x00F, 0});
    // 4 equals the lowest set bit of 0x7F0.
    EXPECT_EQ(config.SetHeaderFormatFromMasks(0, 0, 0x7F0), 4);
}

TEST(Config, FormatOutsideTheIdentifierOrOverlappingIsRefused)
{
    struct Case {
        t_NetworkProtocol protocol;
        unsigned boardType, boardId, msgType;
        const char* line;
    };
    // Masks past bit 28 are refused for extended frames and past bit 10 for standard ones; any two
    // masks sharing a bit are refused, such as 0xF0 and 0x10 sharing bit 4.
    const Case cases[] = {
        {EXTENDED_FRAMES, 0xFF000000, 0, 0, "Board type mask 0xff000000 is not compliant with selected protocol"},
        {STANDARD_FRAMES, 0x800, 0, 0, "Board type mask 0x800 is not compliant with selected protocol"},
        {STANDARD_FRAMES, 0, 0x800, 0, "Board ID mask 0x800 is not compliant with selected protocol"},
        {EXTENDED_FRAMES, 0, 0, 0x20000000, "Message type mask 0x20000000 is not compliant with selected protocol"},
        {EXTENDED_FRAMES, 0xF0, 0x10, 0, "Overlapping detected between masks board type and board ID"},
        {EXTENDED_FRAMES, 0xF00, 0, 0x100, "Overlapping detected between masks board type and message type"},
        {EXTENDED_FRAMES, 0xF00, 0xF0, 0xFF, "Overlapping detected between masks board ID and message type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Config config(c.protocol);
        const t_HeaderFormat before = *config.GetSelectedHeaderFormat();
        LogCapture log;
        EXPECT_EQ(config.SetHeaderFormat(c.boardType, c.boardId, c.msgType), -1);
        EXPECT_TRUE(log.contains(logLine("Config.cpp", "SetHeaderFormat", "LOG_ERR", c.line))) << log.text();
        // A refused format leaves the selected format unchanged, byte for byte.
        EXPECT_EQ(std::memcmp(&before, config.GetSelectedHeaderFormat(), sizeof before), 0);
    }
}

TEST(CanFrame, NewFrameIsEmpty)
{
    CanFrame frame;
    EXPECT_EQ(frame.GetFrameType(), FRAME_EMPTY);
    EXPECT_EQ(frame.GetBoardType(), 0u);
    EXPECT_EQ(frame.GetBoardId(), 0u);
    EXPECT_EQ(frame.GetMsgType(), 0u);
    EXPECT_EQ(frame.GetDataSize(), 0);
}

TEST(CanFrame, CreateCopiesTheGivenBytesAndZeroesTheRest)
{
    CanFrame frame;
    unsigned char data[] = {1, 2, 3};
    ASSERT_EQ(frame.CreateDataFrame(0x1A, 5, 0x700, data, 3), 1);
    EXPECT_EQ(frame.GetFrameType(), FRAME_CREATED);
    EXPECT_EQ(frame.GetDataSize(), 3);
    // The 3 given bytes are copied and the remaining 5 of the 8 data bytes are zero.
    const unsigned char expected[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(frame.GetDataPointer(), expected, 8), 0);

    CanFrame empty;
    // A null pointer with length 0 is accepted and leaves all 8 bytes zero.
    ASSERT_EQ(empty.CreateDataFrame(1, 2, 3, nullptr, 0), 1);
    EXPECT_EQ(empty.GetDataSize(), 0);
    const unsigned char zeros[8] = {};
    EXPECT_EQ(std::memcmp(empty.GetDataPointer(), zeros, 8), 0);
}

TEST(CanFrame, CreateRefusesALengthAbove8OrNegative)
{
    unsigned char data[9] = {};
    for (int length : {9, -1}) {
        SCOPED_TRACE(length);
        CanFrame frame;
        LogCapture log;
        EXPECT_EQ(frame.CreateDataFrame(1, 2, 3, data, length), -1);
        // A refused length leaves the frame empty, without the message type either.
        EXPECT_EQ(frame.GetFrameType(), FRAME_EMPTY);
        EXPECT_EQ(frame.GetMsgType(), 0u);
        EXPECT_TRUE(log.contains(logLine("CanFrame.cpp", "CreateDataFrame", "LOG_ERR",
                                         "Invalid data size (" + std::to_string(length) + " bytes)")));
    }
}

TEST(CanFrame, EncodeAndDecodeUnderDefaultAndCustomFormats)
{
    struct Case {
        const char* name;
        t_NetworkProtocol protocol;
        unsigned masks[3];  // {0, 0, 0}: the protocol's default format
        unsigned boardType, boardId, msgType;
        canid_t wire;
        int kind;
        unsigned decoded[3];  // board type, board id, message type read back
    };
    const Case cases[] = {
        {"standard default ignores board fields", STANDARD_FRAMES, {}, 7, 9, 0x123, 0x123, FRAME_STANDARD,
         {0, 0, 0x123}},
        {"extended default", EXTENDED_FRAMES, {}, 0x1A, 5, 0x700, 0x81A70005, FRAME_EXTENDED, {0x1A, 5, 0x700}},
        {"extended default, highest values", EXTENDED_FRAMES, {}, 0x1FF, 0xFF, 0xFFF, 0x9FFFFFFF, FRAME_EXTENDED,
         {0x1FF, 0xFF, 0xFFF}},
        {"standard custom", STANDARD_FRAMES, {0x700, 0x0F0, 0x00F}, 3, 0xA, 5, 0x3A5, FRAME_STANDARD, {3, 0xA, 5}},
        {"extended custom, non-contiguous board type", EXTENDED_FRAMES, {0x10000100, 0xFF, 0x0FF00000}, 0x100001, 0x42,
         0x3C, 0x93C00142, FRAME_EXTENDED, {0x100001, 0x42, 0x3C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config(c.protocol);
        // An all-zero triple in the table means the protocol's default format is kept.
        if (c.masks[0] | c.masks[1] | c.masks[2]) {
            ASSERT_EQ(config.SetHeaderFormat(c.masks[0], c.masks[1], c.masks[2]), 1);
        }
        unsigned char data[] = {0xDE, 0xAD, 0xBE, 0xEF};
        CanFrame frame;
        ASSERT_EQ(frame.CreateDataFrame(c.boardType, c.boardId, c.msgType, data, 4), 1);
        ASSERT_EQ(frame.Encode(config.GetSelectedHeaderFormat()), 1);
        EXPECT_EQ(frame.GetFrameType(), c.kind);
        EXPECT_EQ(frame.GetFramePointer()->can_id, c.wire);
        EXPECT_EQ(frame.GetFramePointer()->len, 4);
        EXPECT_EQ(std::memcmp(frame.GetFramePointer()->data, data, 4), 0);

        // Decoding starts from the wire part alone, so the fields must be rebuilt from can_id and
        // the format.
        CanFrame back = received(c.wire, 4, "\xDE\xAD\xBE\xEF");
        ASSERT_EQ(back.Decode(config.GetSelectedHeaderFormat()), 1);
        EXPECT_EQ(back.GetFrameType(), c.kind);
        EXPECT_EQ(back.GetBoardType(), c.decoded[0]);
        EXPECT_EQ(back.GetBoardId(), c.decoded[1]);
        EXPECT_EQ(back.GetMsgType(), c.decoded[2]);
        EXPECT_EQ(back.GetDataSize(), 4);
        EXPECT_EQ(std::memcmp(back.GetDataPointer(), data, 4), 0);
    }
}

TEST(CanFrame, EncodeRefusesAFieldOutsideItsMask)
{
    struct Case {
        t_NetworkProtocol protocol;
        unsigned boardType, boardId, msgType;
        const char* line;
    };
    const Case cases[] = {
        {EXTENDED_FRAMES, 0x200, 0, 0, "Board type is out of range for used CAN header format"},
        // Shifted past bit 31 rather than into a neighbouring field: refused, never cut to 0.
        {EXTENDED_FRAMES, 0x1000, 0, 0, "Board type is out of range for used CAN header format"},
        {EXTENDED_FRAMES, 0, 0x100, 0, "Board ID is out of range for used CAN header format"},
        {EXTENDED_FRAMES, 0, 0, 0x1000, "Message type is out of range for used CAN header format"},
        {STANDARD_FRAMES, 0, 0, 0x800, "Message type is out of range for used CAN header format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Config config(c.protocol);
        CanFrame frame;
        ASSERT_EQ(frame.CreateDataFrame(c.boardType, c.boardId, c.msgType, nullptr, 0), 1);
        LogCapture log;
        EXPECT_EQ(frame.Encode(config.GetSelectedHeaderFormat()), -1);
        // A refused encoding leaves the frame created but not encoded.
        EXPECT_EQ(frame.GetFrameType(), FRAME_CREATED);
        EXPECT_TRUE(log.contains(logLine("CanFrame.cpp", "Encode", "LOG_ERR", c.line))) << log.text();
    }
}

TEST(CanFrame, AnEncodedFrameKeepsItsIdentifierWhenTheFormatChanges)
{
    Config config(STANDARD_FRAMES);
    CanFrame frame;
    ASSERT_EQ(frame.CreateDataFrame(0, 0, 0x123, nullptr, 0), 1);
    ASSERT_EQ(frame.Encode(config.GetSelectedHeaderFormat()), 1);
    // The new format is set after the first encoding.
    ASSERT_EQ(config.SetHeaderFormat(0x700, 0, 0xFF), 1);
    // Encoding again under the new format still returns 1 and keeps the identifier 0x123 from the
    // first encoding.
    EXPECT_EQ(frame.Encode(config.GetSelectedHeaderFormat()), 1);
    EXPECT_EQ(frame.GetFramePointer()->can_id, 0x123u);

    // The copy carries type, identifier and message type with it.
    CanFrame copy = frame;  // frames are plain values
    EXPECT_EQ(copy.GetFrameType(), FRAME_STANDARD);
    EXPECT_EQ(copy.GetFramePointer()->can_id, 0x123u);
    EXPECT_EQ(copy.GetMsgType(), 0x123u);
}

TEST(CanFrame, DecodeRefusesInvalidRemoteErrorAndOtherProtocolFrames)
{
    struct Case {
        t_NetworkProtocol protocol;
        canid_t id;
        uint8_t length;
        int kind;
        const char* level;
        const char* line;
    };
    // Every refusal still records the kind of the wire frame, except the invalid length of 9,
    // which leaves it empty.
    const Case cases[] = {
        {EXTENDED_FRAMES, 0x81A70005, 9, FRAME_EMPTY, "LOG_ERR", "Invalid payload size in received frame"},
        {STANDARD_FRAMES, 0x123 | CAN_RTR_FLAG, 0, FRAME_REMOTE, "LOG_ERR", "Abnormal reception of an RTR frame"},
        {EXTENDED_FRAMES, 0x81A70005 | CAN_RTR_FLAG, 0, FRAME_REMOTE, "LOG_ERR", "Abnormal reception of an RTR frame"},
        {STANDARD_FRAMES, CAN_ERR_FLAG | CAN_ERR_BUSOFF, 8, FRAME_ERROR, "LOG_WARNING", "Detection of an error frame"},
        {STANDARD_FRAMES, 0x81A70005, 2, FRAME_EXTENDED, "LOG_ERR",
         "Standard frame cannot be processed by current manager"},
        {EXTENDED_FRAMES, 0x123, 2, FRAME_STANDARD, "LOG_ERR", "Extended frame cannot be processed by current manager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Config config(c.protocol);
        CanFrame frame = received(c.id, c.length);
        LogCapture log;
        EXPECT_EQ(frame.Decode(config.GetSelectedHeaderFormat()), -1);
        EXPECT_EQ(frame.GetFrameType(), c.kind);
        EXPECT_TRUE(log.contains(logLine("CanFrame.cpp", "Decode", c.level, c.line))) << log.text();
    }
}

TEST(CanFrame, DecodeKeepsAllEightWireBytes)
{
    Config config(EXTENDED_FRAMES);
    CanFrame frame = received(0x81A70005, 2, "ABCDEFGH");
    ASSERT_EQ(frame.Decode(config.GetSelectedHeaderFormat()), 1);
    EXPECT_EQ(frame.GetDataSize(), 2);
    // Decoding keeps all 8 wire bytes even though the data size is 2.
    EXPECT_EQ(std::memcmp(frame.GetDataPointer(), "ABCDEFGH", 8), 0);
}
